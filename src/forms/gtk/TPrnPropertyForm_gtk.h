// TPrnPropertyForm on GTK 3: the controls of the designed layout, named as designed (so that
// accessibility tools and tests find them), and the view side of TPrnPropertyModel, which
// holds all the dialog's behaviour.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "forms/DialogModule.h"
#include "forms/model/TPrnPropertyModel.h"
#include "forms/gtk/TBaseForm_gtk.h"

namespace kestrane::forms::gtk {

class TPrnPropertyForm final : public TBaseDialogForm, private ITestView {
  public:
    // Builds the form and its controls (hidden, no owner) and runs FormCreate. The host's
    // queue is served by Delay and, while the form exists, whenever its descriptor is ready.
    TPrnPropertyForm(ITestLibrary& library, const TKestraneDialogHost& host);
    ~TPrnPropertyForm() override;  // runs FormDestroy

    GtkWidget* Label1 = nullptr;
    GtkWidget* cbboxPort = nullptr;
    GtkWidget* Label2 = nullptr;
    GtkWidget* memoTest = nullptr;
    GtkWidget* Label3 = nullptr;
    GtkWidget* memoResult = nullptr;
    GtkWidget* btnTest = nullptr;

    void FormCreate();
    void FormDestroy();
    void btnTestClick();
    // Waits ms milliseconds serving the main loop and the library's queue in 5 ms steps.
    void Delay(uint32_t ms);

  protected:
    bool CloseQuery() override { return FModel.CloseQuery(); }

  private:
    // ITestView
    void SetPorts(const std::vector<std::string>& names, int selected) override;
    int SelectedPort() override;
    std::string PortText() override;
    std::string TestText() override;
    void ClearLog() override;
    void AppendLog(const std::string& line) override;
    void SetTestEnabled(bool enabled) override;
    void SetBusy(bool busy) override;
    void CloseForm() override { CloseNow(); }

    void CreateControls();
    void DrainQueue();
    static void OnTestClicked(GtkButton*, gpointer self);
    static gboolean OnQueueReady(gint fd, GIOCondition, gpointer self);

    const TKestraneDialogHost& FHost;
    TPrnPropertyModel FModel;
    GdkPixbuf* FGlyph = nullptr;  // both cells
    GdkPixbuf* FGlyphCells[2] = {nullptr, nullptr};
    GtkWidget* FGlyphImage = nullptr;
    guint FQueueSource = 0;
};

}  // namespace kestrane::forms::gtk
