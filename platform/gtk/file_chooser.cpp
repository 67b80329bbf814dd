#include "platform/gtk/gtk_platform.h"

#include "base/messages.h"

#include <gtk/gtk.h>

namespace corvane::platform::gtk {

// The toolkit's own chooser, run in a nested event loop: the shell page's call waits for the
// answer while the windows keep drawing and the other webviews keep running. The dialog lies
// over the main window and takes its input until the user answers.
Result<std::optional<std::filesystem::path>> GtkPlatform::choose_file(const FileChoice& choice)
{
    bool save = choice.purpose == FileChoice::Purpose::save;
    GtkWindow* parent = main_window();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(choice.title.c_str(), parent,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
        save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    if (!dialog)
        return fail("the file chooser could not be created");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Enter in the name or location entry answers as the Open or Save button does.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!choice.suggested_name.empty())
            gtk_file_chooser_set_current_name(chooser, choice.suggested_name.c_str());
    }

    GtkFileFilter* json_files = gtk_file_filter_new();
    gtk_file_filter_set_name(json_files, "JSON files");
    gtk_file_filter_add_pattern(json_files, "*.json");
    gtk_file_chooser_add_filter(chooser, json_files);
    GtkFileFilter* all_files = gtk_file_filter_new();
    gtk_file_filter_set_name(all_files, tr("All files"));
    gtk_file_filter_add_pattern(all_files, "*");
    gtk_file_chooser_add_filter(chooser, all_files);

    std::optional<std::filesystem::path> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(file);
            g_free(file);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

} // namespace corvane::platform::gtk
