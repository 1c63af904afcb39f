# ZANTOR: build, run and test.
SHELL := /bin/bash
NATIVE_BUILD := build/native
JOBS ?= $(shell nproc)

.PHONY: all deps web native build run test bench clean

all: build

deps:
	@tools/install-deps.sh

web: deps
	npx vite build --logLevel warn

native: web
	cmake -S native -B $(NATIVE_BUILD) -DZANTOR_WEB_DIR=$(CURDIR)/build/web > /dev/null
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

build: native

# Desktop window with a display; otherwise the browser version on loopback.
run: build
	@if [[ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]]; then \
	  exec $(NATIVE_BUILD)/zantor; \
	else \
	  echo "Kein Bildschirm gefunden: ZANTOR läuft als Browser-Version."; \
	  exec node tools/serve.mjs build/web; \
	fi

test: build
	@tools/run-tests.sh

bench: build
	@tools/run-bench.sh

clean:
	rm -rf build
