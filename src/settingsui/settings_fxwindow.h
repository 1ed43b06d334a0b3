// The effect windows' common frame (compressor, gain, AutoAmp): modeless, freed however they
// close (OK, Escape, the title bar), their controls filled once, at the first showing. The
// preset windows add the preset menu ("Load", "Save...", "Delete") under their preset button,
// its "Load" and "Delete" entries listing one folder's files of one extension.
#pragma once
#include <QDialog>
#include <QPointer>

#include <memory>

class QAbstractButton;
class QAction;
class QMenu;
class TPresetManager;

class TEffectWindow : public QDialog {
    Q_OBJECT
public:
    explicit TEffectWindow(QWidget* AParent);
    ~TEffectWindow() override;

    // Fills the controls; the first showing runs it, before the window appears.
    virtual void FormShow() = 0;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void done(int AResult) override;

private:
    bool FShown = false;
};

class TPresetEffectWindow : public TEffectWindow {
    Q_OBJECT
public:
    explicit TPresetEffectWindow(QWidget* AParent);
    ~TPresetEffectWindow() override;

    // "Save...": asks for a name and writes the preset.
    virtual void Save1Click() = 0;
    // A "Load" entry chosen: the preset file into the controls.
    virtual void LoadPreset(const QString& AFile) = 0;
    // The menus read again from the folder, then the menu opened under the preset button.
    void btPresetClick();

    QMenu* PresetMenu = nullptr;
    QMenu* Load1 = nullptr;
    QMenu* Delete1 = nullptr;
    QAction* Save1 = nullptr;
    TPresetManager* PresetManager() const { return FPresetManager.get(); }

protected:
    // The button whose click opens the preset menu (the constructor of the form sets it).
    void SetPresetButton(QAbstractButton* AButton);
    // The menus list AFolder's "*.<AExt>" files from now on (the first showing calls it).
    void StartPresets(const QString& AFolder, const QString& AExt);
    // The menus read again from the folder (after a save).
    void UpdatePresetMenus();
    // A preset file that could not be loaded: "Unable to load preset: " and AReason.
    static void ShowLoadError(const QString& AReason);

private:
    QAbstractButton* FPresetButton = nullptr;
    std::unique_ptr<TPresetManager> FPresetManager;
};

namespace settings_fxwindow {

// Closes the open window of its kind, if any.
template <class TWindow>
void CloseItemWindow(QPointer<TWindow>& AOpen) {
    if (TWindow* w = AOpen) {
        AOpen = nullptr;
        w->close();
    }
}

// The one window of its kind on a chain item: the open one is closed first, then a new one
// is made on AItem and shown.
template <class TWindow, class TItem>
void ShowItemWindow(QPointer<TWindow>& AOpen, TItem* AItem) {
    CloseItemWindow(AOpen);
    auto* w = new TWindow(nullptr);
    w->D = AItem;
    AOpen = w;
    w->show();
}

} // namespace settings_fxwindow
