/*
 * Builds, shows and takes down two effect chains, one on the main mixer and one on the microphone
 * mixer. InstallDSPChains must run first; it fills the three static references that the other
 * functions read. RemoveDSPChains empties them again, after which a new install is possible.
 */
#include "frm_micdsp.h"

#include "fr_dspmanager.h"

#include "audio_main.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "cv_dspmanager.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "hv_utils_ui.h"
#include "ui_frm_micdsp.h"

#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QPointer<TMicDSPFrm>& MicWindowRef() {
    static QPointer<TMicDSPFrm> w;
    return w;
}

std::unique_ptr<TDSPManager>& MainChainRef() {
    static std::unique_ptr<TDSPManager> chain;
    return chain;
}

// The frame belongs to its page as a Qt child, so this reference turns null by itself if the page
// goes first.
QPointer<TDSPManagerFr>& MainFrameRef() {
    static QPointer<TDSPManagerFr> frame;
    return frame;
}

} // namespace

TMicDSPFrm::TMicDSPFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TMicDSPFrm>()) {
    FUi->setupUi(this);
    DSPManager = std::make_unique<TDSPManager>(QStringLiteral("Mic"));
    if (TPlayerIni* p = com_settings::PlayerIni()) DSPManager->SetDSPList(p->MicDSPList());
    DSPManagerFr = new TDSPManagerFr(FUi->Panel1);
    DSPManagerFr->setObjectName(QStringLiteral("MicDSPManagerFrame"));
    FUi->layPanel->addWidget(DSPManagerFr);
    frm_micdsp::SetupChainFrame(DSPManagerFr);
    DSPManagerFr->SetDSPManager(DSPManager.get());
    hv_utils::SetDefaultFormFont(this);
}

// The frame lets go of the chain and is deleted before the chain is freed. Left to the base class,
// it would outlive the DSPManager member it points to.
TMicDSPFrm::~TMicDSPFrm() {
    DSPManagerFr->SetDSPManager(nullptr);
    delete DSPManagerFr;
    DSPManager.reset();
}

void TMicDSPFrm::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    com_settings::TranslateForm(this, QStringLiteral("MicDSP.Captions"), false);
    QDialog::showEvent(AEvent);
}

void TMicDSPFrm::done(int AResult) {
    // The main effects' place (music only, or with the microphone) is set again.
    if (TAudio* a = dm_player::Audio()) a->SetMainDSP();
    QDialog::done(AResult);
}

namespace frm_micdsp {

void SetupChainFrame(TDSPManagerFr* AFrame) {
    AFrame->UACCallback = [](QObject*, QObject*) { return cv_uac::DSPManagerUACCallback(); };
    const TSystemIni* s = com_settings::SystemIni();
    AFrame->VSTUseTextUI = s && s->ScreenReaderMode && s->ScreenReaderVSTTextUI;
    if (s && s->ScreenReaderMode) hv_utils::SetButtonCaptionsFromHints(AFrame);
}

void ShowMicDSPDialog() {
    if (TMicDSPFrm* w = MicWindowRef()) w->exec();
}

TMicDSPFrm* MicDSPWindow() { return MicWindowRef(); }

TDSPManager* MainChain() { return MainChainRef().get(); }

bool InstallDSPChains(QWidget* AWindow) {
    TAudio* audio = dm_player::Audio();
    TPlayerIni* player = com_settings::PlayerIni();
    // An existing main chain marks the install as done, so a second call changes nothing.
    if (!audio || !player || MainChainRef()) return false;
    auto& chain = MainChainRef();
    chain = std::make_unique<TDSPManager>(QStringLiteral("Main"));
    chain->SetDSPList(player->DSPList());
    // The list and the channel are set before the start, so that the effects start on the right
    // mixer.
    chain->SetWorkChannel(audio->MainMixerDSPChan());
    chain->StartAllDSPs();
    // Without the page the main chain still runs, just with no frame to edit it.
    if (QWidget* fx = AWindow ? AWindow->findChild<QWidget*>(QStringLiteral("tsFX")) : nullptr) {
        auto* frame = new TDSPManagerFr(fx);
        frame->setObjectName(QStringLiteral("MainDSPManagerFrame"));
        if (fx->layout()) fx->layout()->addWidget(frame);
        SetupChainFrame(frame);
        frame->SetDSPManager(chain.get());
        MainFrameRef() = frame;
    }
    // Made without a parent, so nothing but RemoveDSPChains deletes it.
    auto* mic = new TMicDSPFrm(nullptr);
    MicWindowRef() = mic;
    mic->DSPManager->SetWorkChannel(audio->MicMixer());
    mic->DSPManager->StartAllDSPs();
    return true;
}

void EnableDSPChains(bool AOn) {
    if (TDSPManagerFr* f = MainFrameRef()) f->lDSP->setEnabled(AOn);
    if (TMicDSPFrm* w = MicWindowRef()) w->DSPManagerFr->lDSP->setEnabled(AOn);
}

void RemoveDSPChains() {
    delete MicWindowRef().data();
    // The main frame stays on its page, so it must drop its pointer before the chain is freed.
    if (TDSPManagerFr* f = MainFrameRef()) f->SetDSPManager(nullptr);
    MainChainRef().reset();
}

} // namespace frm_micdsp
