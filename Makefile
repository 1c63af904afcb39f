# ZANTOR: build, run and test.
SHELL := /bin/bash
NATIVE_BUILD := build/native
DEV_BUILD := build/native-dev
JOBS ?= $(shell nproc)

ASAN_BUILD := build/native-asan

.PHONY: all deps web native build run dev test asan bench clean

all: build

deps:
	@tools/install-deps.sh

web: deps
	npx vite build --logLevel warn

# The release build (stripped); `make dev` builds with debug info.
native: web
	cmake -S native -B $(NATIVE_BUILD) -DZANTOR_WEB_DIR=$(CURDIR)/build/web -DCMAKE_BUILD_TYPE=Release > /dev/null
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

build: native

# Desktop window with a display; otherwise the browser version on loopback.
run: web
	@if [[ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]]; then \
	  $(MAKE) --no-print-directory native && exec $(NATIVE_BUILD)/zantor; \
	else \
	  echo "Kein Bildschirm gefunden: ZANTOR läuft als Browser-Version."; \
	  exec node tools/serve.mjs build/web; \
	fi

# Development build: the window loads the page from the Vite server on port 3002.
dev: web
	cmake -S native -B $(DEV_BUILD) -DZANTOR_WEB_DIR=$(CURDIR)/build/web -DZANTOR_DEV_SERVER=ON -DCMAKE_BUILD_TYPE=Debug > /dev/null
	cmake --build $(DEV_BUILD) --target zantor -j $(JOBS)
	@npx vite --port 3002 --strictPort & vite=$$!; trap "kill $$vite" EXIT; \
	  until curl -fs http://127.0.0.1:3002/ > /dev/null; do sleep 0.3; done; \
	  $(DEV_BUILD)/zantor

# Builds and runs every suite (tools/run-tests.sh); a failed build counts as a failure in the summary.
test: deps
	@tools/run-tests.sh

# The native suites built with AddressSanitizer and UndefinedBehaviorSanitizer; any report
# fails the run. Slower than the normal build, so not part of `make test`. Leaks are checked
# outside the window tests (GTK and WebKit keep allocations until exit by design). The vptr
# check is off: it misreads objects that the uninstrumented WebKit libraries create.
asan: web
	cmake -S native -B $(ASAN_BUILD) -DZANTOR_WEB_DIR=$(CURDIR)/build/web -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -LE shell --output-on-failure
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  xvfb-run -a ctest --test-dir $(ASAN_BUILD) -L shell --output-on-failure

bench: build
	cmake --build $(NATIVE_BUILD) --target zantor_benches -j $(JOBS)
	@tools/run-bench.sh

clean:
	rm -rf build
