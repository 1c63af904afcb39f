/*
 * Implements the Dialogs interface with GTK and WebKit widgets. The message, question and file
 * dialogs share one pattern: the caller's callback is moved to the heap, its pointer travels as
 * the signal's data, the dialog is shown without blocking, and the "response" handler runs the
 * callback and deletes it. The method has therefore returned before the answer arrives, so
 * callbacks must own what they use. Printing is different, as it needs no callback.
 */
#include "shell/dialogs.h"

#include "platform/platform.h"

namespace zantor {
namespace {

// Holds no state of its own; whatever a dialog needs until it is answered hangs on its signal
// connection, so several dialogs can be pending at once.
class GtkDialogs : public Dialogs {
 public:
  void message(GtkWindow* parent, const std::string& title, const std::string& text, const std::string& kind,
               std::function<void()> done) override {
    // An unknown or empty kind falls to the information icon, so "warning" and "error" must be
    // spelled exactly.
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    // The text is passed as an argument to "%s" because GTK reads this parameter as a printf
    // format; a percent sign in the text would otherwise be taken as a conversion.
    GtkWidget* d =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.empty() ? "ZANTOR" : title.c_str());
    auto* cb = new std::function<void()>(std::move(done));
    // The lambda captures nothing, so the leading plus can turn it into the plain function pointer
    // that GTK's C interface takes; everything it needs comes through data.
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
                       auto* f = static_cast<std::function<void()>*>(data);
                       // The dialog is gone before the callback runs, so a callback that opens
                       // another dialog does not stack it on this one.
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       if (*f) (*f)();
                       delete f;
                     }),
                     cb);
    gtk_widget_show(d);
  }

  void confirm(GtkWindow* parent, const std::string& text, std::function<void(bool)> answer) override {
    // Modal, unlike message: the parent takes no input until the question is answered.
    GtkWidget* d = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(d), "Abbrechen", GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(d), "ZANTOR");
    auto* cb = new std::function<void(bool)>(std::move(answer));
    // Every response other than OK counts as a no, including GTK_RESPONSE_DELETE_EVENT, which GTK
    // sends when the window is closed. The callback is called without a check, so it must not be
    // empty.
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       auto* f = static_cast<std::function<void(bool)>*>(data);
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       (*f)(response == GTK_RESPONSE_OK);
                       delete f;
                     }),
                     cb);
    gtk_widget_show(d);
  }

  void ask(GtkWindow* parent, const std::string& text, const std::string& first, const std::string& second,
           std::function<void(int)> answer) override {
    GtkWidget* d = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", text.c_str());
    // GTK places the buttons in the order given, so the second choice stands before the first.
    // GTK_RESPONSE_CLOSE is merely the id of the second button here; closing the window gives
    // GTK_RESPONSE_DELETE_EVENT instead, which is how the handler tells 0 from -1.
    gtk_dialog_add_buttons(GTK_DIALOG(d), second.c_str(), GTK_RESPONSE_CLOSE, first.c_str(), GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(d), "ZANTOR");
    auto* cb = new std::function<void(int)>(std::move(answer));
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       auto* f = static_cast<std::function<void(int)>*>(data);
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       (*f)(response == GTK_RESPONSE_OK ? 1 : response == GTK_RESPONSE_CLOSE ? 0 : -1);
                       delete f;
                     }),
                     cb);
    gtk_widget_show(d);
  }

  void pick(GtkWindow* parent, const PickOptions& options,
            std::function<void(std::optional<std::vector<std::string>>)> done) override {
    GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The native chooser is not a widget but an object whose reference belongs to this code; it
    // must stay alive until the response handler releases it.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        options.title.empty() ? (options.directory ? "Ordner wählen" : "Datei wählen") : options.title.c_str(), parent,
        action, "Auswählen", "Abbrechen");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
    // Never the chooser's "Recently used": the suggested folder, its nearest existing parent or home.
    if (!options.directory && g_file_test(options.defaultPath.c_str(), G_FILE_TEST_IS_REGULAR)) {
      // An existing file given as the default path is preselected in its folder; a folder pick
      // never takes this branch.
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), options.defaultPath.c_str());
    } else {
      const std::string start = startFolder(options.defaultPath, g_get_home_dir()).string();
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    }
    using Done = std::function<void(std::optional<std::vector<std::string>>)>;
    auto* cb = new Done(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                       auto* f = static_cast<Done*>(data);
                       // Stays empty unless the user accepts, so the caller can tell a cancelled
                       // dialog from a list.
                       std::optional<std::vector<std::string>> picked;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         picked.emplace();
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                         for (GSList* l = files; l; l = l->next) {
                           // push_back copies the name into a std::string, so GLib's string can be
                           // freed right after; the list's own nodes are freed separately below.
                           picked->push_back(static_cast<char*>(l->data));
                           g_free(l->data);
                         }
                         g_slist_free(files);
                       }
                       // Released after the file names have been read, since they come from the
                       // chooser itself.
                       g_object_unref(native);
                       (*f)(std::move(picked));
                       delete f;
                     }),
                     cb);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void print(GtkWindow* parent, WebKitWebView* view) override {
    WebKitPrintOperation* op = webkit_print_operation_new(view);
    // Returns once the print dialog is closed, so the reference can be dropped directly
    // afterwards.
    webkit_print_operation_run_dialog(op, parent);
    g_object_unref(op);
  }

  // The engine's dialog prints the frame that called window.print() and keeps the page waiting
  // until it is done; a dialog of our own here would print the whole view instead.
  bool printPage(GtkWindow*, WebKitPrintOperation*) override { return false; }
};

}  // namespace

std::shared_ptr<Dialogs> makeGtkDialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace zantor
