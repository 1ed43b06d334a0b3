/*
 * Runs modeless dialogs that fill their controls once and free themselves on closing, and gives
 * the preset kind a menu fed by a TPresetManager. A derived form hands over its button with
 * SetPresetButton and its folder with StartPresets; each click then reads the folder again before
 * the menu opens.
 */
#include "settings_fxwindow.h"

#include "cv_preset.h"
#include "ui_service.h"

#include <QAbstractButton>
#include <QMenu>

TEffectWindow::TEffectWindow(QWidget* AParent) : QDialog(AParent) { setModal(false); }

TEffectWindow::~TEffectWindow() = default;

void TEffectWindow::done(int AResult) {
    // However it closes (OK, Escape, the title bar), the window is freed.
    QDialog::done(AResult);
    // Deferred because done() can run inside one of this window's own signal or event handlers.
    deleteLater();
}

void TEffectWindow::showEvent(QShowEvent* AEvent) {
    // Hiding and showing the window again keeps what the user has entered.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

TPresetEffectWindow::TPresetEffectWindow(QWidget* AParent) : TEffectWindow(AParent) {
    PresetMenu = new QMenu(this);
    Load1 = PresetMenu->addMenu(QStringLiteral("Load"));
    Save1 = PresetMenu->addAction(QStringLiteral("Save..."));
    Delete1 = PresetMenu->addMenu(QStringLiteral("Delete"));
    connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
}

TPresetEffectWindow::~TPresetEffectWindow() = default;

void TPresetEffectWindow::SetPresetButton(QAbstractButton* AButton) {
    FPresetButton = AButton;
    connect(AButton, &QAbstractButton::clicked, this, [this] { btPresetClick(); });
}

void TPresetEffectWindow::StartPresets(const QString& AFolder, const QString& AExt) {
    // Needs the Load1 and Delete1 menus from the constructor. A second call replaces the manager.
    FPresetManager = std::make_unique<TPresetManager>(AFolder, Load1, Delete1, this,
                                                      [this](const QString& f) { LoadPreset(f); }, AExt);
    FPresetManager->UpdateMenus();
}

void TPresetEffectWindow::ShowLoadError(const QString& AReason) {
    ui::service().messageBox(QStringLiteral("Unable to load preset: ") + AReason, QStringLiteral("Error"), ui::MB_ICONERROR);
}

void TPresetEffectWindow::UpdatePresetMenus() {
    // Before StartPresets there is no manager and nothing to refresh.
    if (FPresetManager) FPresetManager->UpdateMenus();
}

void TPresetEffectWindow::btPresetClick() {
    UpdatePresetMenus();
    if (FPresetButton) PresetMenu->popup(FPresetButton->mapToGlobal(QPoint(0, FPresetButton->height())));
}
