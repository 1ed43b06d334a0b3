/*
 * Edits the gains of one equaliser item with a row of vertical sliders and passes each change on
 * to the running effect. A slider move arrives in TrackBar0Change, which rewrites the item's
 * Params from the sliders in use and has the effect update itself; LoadValues carries Params the
 * other way. InitFinished holds that writing back until the first show has laid out the bands and
 * loaded the values. The free functions at the end, the close handler and the destructor share
 * g_window, which is how at most one window stays current.
 */
#include "frm_DSPEq.h"

#include "HvAccessibleControls.h"
#include "com_settings.h"
#include "cv_dspmanager.h"
#include "cv_formhook.h"
#include "cv_preset.h"
#include "cv_plugins.h"
#include "cv_scheduler_cmds.h"
#include "frm_DSPEqBands.h"
#include "hv_utils_text.h"
#include "ui_service.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Closing and destruction clear this only while it still points to the window concerned, so a
// window on its way out cannot wipe out its successor.
TEqDSPFrm* g_window = nullptr;

frm_DSPEq::TBandsDialogRunner& BandsRunner() {
    static frm_DSPEq::TBandsDialogRunner r;
    return r;
}

bool RunBandsDialog(QWidget* parent) {
    if (BandsRunner()) return BandsRunner()(parent);
    TDSPEqBandsFrm dlg(parent);
    return dlg.exec() == QDialog::Accepted;
}

// The settings the running equaliser reads too.
const TSystemIniBase& Sys() {
    // Returning a reference needs an object that outlives the call, hence the static defaults when
    // there are no system settings yet.
    if (const TSystemIniBase* s = cv_plugins::GetSystemIni()) return *s;
    static const TSystemIniBase defaults;
    return defaults;
}

// The clamp protects the arrays of 12 sliders and labels: a setting of 40 gives 12, a negative one
// gives 0.
int BandsNum() { return std::clamp(Sys().BandsNum, 0, TEqDSPFrm::kBands); }

int CenterFreq(int i) {
    const TEQBands* b = Sys().EQBands();
    // The collection may hold fewer bands than BandsNum says; such a band reads as 0 Hz.
    return i < b->Count() ? b->Items(i)->CenterFreq : 0;
}

// The first 12 lines of Params as whole numbers (0 for a missing or invalid line).
cv_dspmanager::TEqBands ParamValues(const TDSPItemC* D) {
    cv_dspmanager::TEqBands v{};
    if (!D) return v;
    for (int i = 0; i < TEqDSPFrm::kBands && i < D->Params.size(); ++i) {
        bool ok = false;
        // The whole line must be a number: " -3 " gives -3, while "2.5" fails to parse and gives
        // 0.
        const int n = D->Params[i].trimmed().toInt(&ok);
        v[size_t(i)] = ok ? n : 0;
    }
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------

namespace frm_DSPEq {

// An empty function brings the default dialog back, because RunBandsDialog tests the runner before
// calling it.
void SetBandsDialogRunner(TBandsDialogRunner ARunner) { BandsRunner() = std::move(ARunner); }

} // namespace frm_DSPEq

// ---------------------------------------------------------------------------------------

TEqDSPFrm::TEqDSPFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("EqDSPFrm"));
    setWindowTitle(QStringLiteral("Equalizer"));
    setModal(false);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    for (int i = 0; i < kBands; ++i) {
        leq[i] = new QLabel(QStringLiteral("0"), this);
        leq[i]->setObjectName(QStringLiteral("leq%1").arg(i));
        leq[i]->setAlignment(Qt::AlignCenter);
        TrackBar[i] = new THvTrackBar(this);
        TrackBar[i]->setObjectName(QStringLiteral("TrackBar%1").arg(i));
        TrackBar[i]->setOrientation(Qt::Vertical);
        // The position is the band's gain in dB with the minimum at the bottom: up is boost
        // and the groove fills from the bottom as the gain grows, so the sliders draw the curve.
        TrackBar[i]->setPageStep(1);
        TrackBar[i]->setTickPosition(QSlider::NoTicks);
        // Provisional range; BandLayout sets the one from the settings at the first show.
        TrackBar[i]->setRange(-10, 10);
        // TrackBar0Change finds the gain label that belongs to the sender by this index.
        TrackBar[i]->setProperty("Tag", i);
        TrackBar[i]->setMinimumHeight(120);
        l_eq[i] = new QLabel(QStringLiteral("---"), this);
        l_eq[i]->setObjectName(QStringLiteral("l_eq%1").arg(i));
        l_eq[i]->setAlignment(Qt::AlignCenter);
        grid->addWidget(leq[i], 0, i);
        grid->addWidget(TrackBar[i], 1, i, Qt::AlignHCenter);
        grid->addWidget(l_eq[i], 2, i);
        THvTrackBar* tb = TrackBar[i];
        // The slider pointer is captured by value, as the loop variable no longer exists when the
        // handler runs.
        tb->OnChange = [this, tb](QObject*) { TrackBar0Change(tb); };
    }
    auto* row = new QHBoxLayout;
    SpeedButton2 = new QPushButton(QStringLiteral("Reset"), this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton1 = new QPushButton(QStringLiteral("Bands"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    btPreset = new QToolButton(this);
    btPreset->setObjectName(QStringLiteral("btPreset"));
    btPreset->setText(QStringLiteral("Preset"));
    btPreset->setArrowType(Qt::DownArrow);
    btPreset->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    row->addWidget(SpeedButton2);
    row->addWidget(SpeedButton1);
    row->addWidget(btPreset);
    row->addStretch();
    row->addWidget(Button1);
    top->addLayout(row);

    pmPreset = new QMenu(this);
    pmPreset->setObjectName(QStringLiteral("pmPreset"));
    Load1 = pmPreset->addMenu(QStringLiteral("Load"));
    Load1->setObjectName(QStringLiteral("Load1"));
    Save1 = pmPreset->addAction(QStringLiteral("Save..."));
    Save1->setObjectName(QStringLiteral("Save1"));
    Delete1 = pmPreset->addMenu(QStringLiteral("Delete"));
    Delete1->setObjectName(QStringLiteral("Delete1"));

    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(btPreset, &QToolButton::clicked, this, [this] { btPresetClick(); });
    connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
}

// Covers a window destroyed without a close event, which would otherwise leave g_window dangling.
TEqDSPFrm::~TEqDSPFrm() {
    if (g_window == this) g_window = nullptr;
}

void TEqDSPFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Show events come again after the window was hidden, but the set-up must run once.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TEqDSPFrm::FormShow() {
    cv_formhook::RunFormShowHook(this);
    // The slider ranges have to be in place before the values: with EQRange 20, a gain of 15 would
    // not fit the provisional -10..10.
    BandLayout();
    LoadValues();
    // Set after loading, so that the slider changes made by LoadValues above refresh the labels
    // without rewriting Params.
    InitFinished = true;
    FPresetManager = std::make_unique<TPresetManager>(
        cv_plugins::GetEqPresetFolder(), Load1, Delete1, this, [this](const QString& f) { LoadPreset(f); },
        QStringLiteral("eqp"));
    FPresetManager->UpdateMenus();
    // Needs the captions of BandLayout; a band of 1000 Hz is announced as "1K hertz".
    for (int i = 0; i < kBands; ++i) TrackBar[i]->AccessibleName = l_eq[i]->text() + QStringLiteral(" hertz");
}

void TEqDSPFrm::BandLayout() {
    const int n = BandsNum();
    // A negative setting counts as 0, which keeps the lower limit from exceeding the upper one.
    const int range = std::max(0, Sys().EQRange);
    for (int i = 0; i < kBands; ++i) {
        if (i < n) {
            const int f = CenterFreq(i);
            // Integer division drops the remainder: 16000 shows as "16K", 1500 as "1K" and 500 as
            // "500".
            l_eq[i]->setText(f >= 1000 ? QString::number(f / 1000) + QLatin1Char('K') : QString::number(f));
        }
        const bool shown = i < n;
        leq[i]->setVisible(shown);
        l_eq[i]->setVisible(shown);
        TrackBar[i]->setVisible(shown);
        TrackBar[i]->setRange(-range, range);
    }
}

void TEqDSPFrm::LoadValues() {
    // Taken as a copy before a slider moves, since TrackBar0Change replaces Params while the loop
    // is still reading the values.
    const cv_dspmanager::TEqBands v = ParamValues(D);
    for (int i = 0; i < BandsNum(); ++i) TrackBar[i]->SetPosition(v[size_t(i)]);
    // Called directly so that, once InitFinished is set, Params and the effect are brought up to
    // date even if no slider had to move.
    TrackBar0Change(TrackBar[0]);
}

void TEqDSPFrm::UpdateEffect() {
    // An empty IntDsp or a DSP of another class makes the cast null and is passed over.
    if (D)
        if (auto* fx = dynamic_cast<TIntegratedDSP*>(D->IntDsp.get())) fx->UpdateDSP();
}

void TEqDSPFrm::TrackBar0Change(THvTrackBar* ASender) {
    const int tag = ASender->property("Tag").toInt();
    const int g = ASender->Position();
    if (tag >= 0 && tag < kBands)
        leq[tag]->setText(g > 0 ? QStringLiteral("+%1").arg(g) : g < 0 ? QStringLiteral("-%1").arg(-g) : QStringLiteral("0"));
    if (!InitFinished || !D) return;
    D->Params.clear();
    for (int i = 0; i < BandsNum(); ++i) D->Params << QString::number(TrackBar[i]->Position());
    UpdateEffect();
}

void TEqDSPFrm::SpeedButton2Click() {
    for (int i = 0; i < BandsNum(); ++i) TrackBar[i]->SetPosition(0);
    UpdateEffect();
}

void TEqDSPFrm::SpeedButton1Click() {
    // The dialog has stored the new settings by the time it returns true, so BandLayout can read
    // them back at once.
    if (RunBandsDialog(this)) BandLayout();
}

void TEqDSPFrm::Button1Click() { close(); }

void TEqDSPFrm::btPresetClick() {
    // popup wants screen coordinates; the point is the button's lower left corner, so the menu
    // opens beneath it.
    pmPreset->popup(btPreset->mapToGlobal(QPoint(0, btPreset->height())));
}

void TEqDSPFrm::LoadPreset(const QString& AFile) {
    // Presets are loaded by name rather than by path; "My.Rock.eqp" gives "My.Rock", since just
    // the last extension is cut.
    const QString name = QFileInfo(AFile).completeBaseName();
    cv_dspmanager::TEqBands bands{};
    // A preset that fails to load leaves both the sliders and the item's PresetName as they were.
    if (!cv_dspmanager::LoadEqPreset(name, bands)) return;
    for (int i = 0; i < BandsNum(); ++i) TrackBar[i]->SetPosition(bands[size_t(i)]);
    if (D) D->PresetName = name;
}

void TEqDSPFrm::Save1Click() {
    QString name = D ? D->PresetName : QString();
    if (!cv_preset::AskPresetName(QStringLiteral("Save"), QStringLiteral("Preset name"), name)) {
        if (FPresetManager) FPresetManager->UpdateMenus();
        return;
    }
    name = hv_utils::RemoveInvalidFileNameChars(name);
    const QString folder = cv_plugins::GetEqPresetFolder();
    QDir().mkpath(folder);
    // ParamValues would cut off the lines after the twelfth, so an item with more of them is not
    // saved as a preset.
    if (D && D->Params.size() > kBands) return;
    // Removing the invalid characters can leave nothing of the name, and then no preset is
    // written.
    if (!name.isEmpty()) {
        QString error;
        // With no item bound, ParamValues yields zeros and the saved preset is flat.
        if (cv_dspmanager::SaveEqPreset(name, ParamValues(D), &error)) {
            if (D) D->PresetName = name;
        } else {
            ui::service().messageBox(QStringLiteral("An error occurred: ") + error, QStringLiteral("Error"),
                                     ui::MB_ICONERROR);
        }
    }
    if (FPresetManager) FPresetManager->UpdateMenus();
}

void TEqDSPFrm::closeEvent(QCloseEvent* e) {
    QDialog::closeEvent(e);
    FPresetManager.reset();
    if (g_window == this) g_window = nullptr;
    // Qt is still inside this window's event handling, so the deletion is left to the event loop;
    // g_window is already cleared and will not lead to a second one.
    deleteLater();
}

// ---------------------------------------------------------------------------------------

void ShowEqualizerWindow(TDSPItemC* AItem) {
    InstallEqualizerWindow();
    CloseEqualizerWindow();
    g_window = new TEqDSPFrm(nullptr);
    // The item must be bound before show, because the first show event runs FormShow, which loads
    // the values from D.
    g_window->D = AItem;
    g_window->show();
}

void RebindEqualizerWindow(TDSPItemC* AItem) {
    if (!g_window) return;
    // LoadValues reads D, so the pointer changes first. A null item puts the sliders in use at 0
    // and writes nothing.
    g_window->D = AItem;
    g_window->LoadValues();
}

void CloseEqualizerWindow() {
    if (!g_window) return;
    TEqDSPFrm* w = g_window;
    // Cleared before the delete, so that code running during the destruction does not find a
    // half-destroyed window through EqualizerWindow.
    g_window = nullptr;
    delete w;
}

TEqDSPFrm* EqualizerWindow() { return g_window; }

// Assigning the same function again changes nothing, so ShowEqualizerWindow can do this at each
// call.
void InstallEqualizerWindow() { cv_scheduler::CommandServices().RebindEqualizerWindow = RebindEqualizerWindow; }
