/*
 * Connects the dialogs to the hooks through which other units open them. InstallToolDialogs fills
 * the function slots of the frames services, the preset name prompt and the cart editor's host, so
 * those slots lead here only after it has run. Small lambdas adapt argument order where a slot and
 * a dialog differ. ShowSpecialItemDialog picks the dialog for an item kind and hands its result
 * back in the edit record.
 */
#include "tool_dialogs.h"

#include "cv_preset.h"
#include "frames_services.h"
#include "frm_addURL.h"
#include "frm_addcommand.h"
#include "frm_addlinein.h"
#include "frm_addsaytime.h"
#include "frm_addtracklist.h"
#include "frm_addtts.h"
#include "frm_container.h"
#include "frm_dtmfgen.h"
#include "frm_editcart.h"
#include "frm_myinputquery.h"
#include "frm_pause.h"
#include "frm_prelisten.h"
#include "frm_progress.h"
#include "frm_run.h"
#include "frm_sweepers.h"
#include "frm_taglist.h"

namespace tool_dialogs {

bool ShowSpecialItemDialog(frames_services::TSpecialKind AKind, frames_services::TSpecialItemEdit& AEdit) {
    using frames_services::TSpecialKind;
    // Both results are emptied first, so a cancelled dialog leaves nothing from an earlier call.
    // Kinds whose dialog takes no title, such as TTS or DTMF, return with NewTitle empty.
    AEdit.NewItem.clear();
    AEdit.NewTitle.clear();
    switch (AKind) {
    case TSpecialKind::Stream:
        // The dialog takes the address history as one text, so the list is joined with a line
        // break between entries.
        return frm_addURL::ShowAddURLDialog(AEdit.NewItem, AEdit.NewTitle, AEdit.UrlHistory.join(QStringLiteral("\r\n")),
                                            AEdit.HideTitle, AEdit.Item, AEdit.Title);
    case TSpecialKind::LineIn:
        return frm_addlinein::ShowAddLineInDialog(AEdit.NewItem, AEdit.NewTitle, AEdit.HideTitle, AEdit.Item, AEdit.Title);
    case TSpecialKind::Pause:
        return frm_pause::ShowTimedPauseDialog(AEdit.NewItem, AEdit.NewTitle, AEdit.Item, AEdit.Title);
    case TSpecialKind::TTS:
        return frm_addtts::ShowAddTTSDialog(AEdit.NewItem, AEdit.Item);
    case TSpecialKind::DTMF:
        return frm_dtmfgen::ShowDTMFGenDialog(AEdit.NewItem, AEdit.Item);
    case TSpecialKind::TrackList:
        return frm_addtracklist::ShowAddTrackListDialog(AEdit.NewItem, AEdit.Item, AEdit.EventRes);
    case TSpecialKind::Container:
        return frm_container::ShowContainerDialog(AEdit.NewItem, AEdit.Item);
    case TSpecialKind::Teaser:
        return false; // the teaser dialog's own hook
    }
    // The switch has no default, which lets a compiler warn when a new kind lacks a case; a value
    // outside the listed kinds ends here.
    return false;
}

// AFName is written only after OK, so on Cancel the caller keeps its old value.
bool ShowCommandDialog(QWidget* AOwner, QString& AFName) {
    TInsCommandFrm dlg(AOwner);
    if (dlg.exec() != QDialog::Accepted) return false;
    AFName = dlg.FName;
    return true;
}

void InstallToolDialogs() {
    frames_services::TFramesServices& s = frames_services::Services();
    s.ScanFolderWithProgress = [](const QString& AFolder, const QString& ATitle, QStringList& AFiles) {
        // The callback captures AFiles by reference, so it must run before this call returns. If
        // it does not run, the caller's list stays as it was.
        return frm_progress::ScanFolderWithProgress(ATitle, AFolder, [&AFiles](QStringList AList) { AFiles = std::move(AList); });
    };
    s.MyInputBox = &frm_myinputquery::MyInputBox;
    s.MyInputQuery = &frm_myinputquery::MyInputQuery;
    cv_preset::SetNamePrompt(&frm_myinputquery::MyInputQuery);
    s.SpecialItemDialog = &ShowSpecialItemDialog;
    s.CommandDialog = &ShowCommandDialog;
    // The slot returns nothing, so its caller is not told whether a window was opened.
    s.ShowPrelistenWindow = [](const QString& AFN, IPrelistenTrackEnum* AEnum) {
        frm_prelisten::TryShowPrelistenWindow(AFN, AEnum);
    };
    // The slot passes the owner first, while the dialog function expects it last; the same holds
    // for the next slot.
    s.SayTimeDialog = [](QWidget* AOwner, QString& AItem) { return frm_addsaytime::ShowAddSayTimeDialog(AItem, AOwner); };
    s.SelectProgramDialog = [](QWidget* AOwner, QString& AProgram) { return frm_run::ShowRunDialog(AProgram, AOwner); };
    s.FillersDialog = [](frames_services::TFillersValues& V) {
        return frm_sweepers::ShowFillersDialog(V.Source, V.MaxAmount, V.Recurse, V.AllowMax);
    };
    // Has to be a reference: plain auto would make a copy, and the slots set below would not reach
    // the cart editor.
    auto& cart = frm_editcart::Host();
    cart.SayTimeDialog = [](QString& S, QWidget* AParent) { return frm_addsaytime::ShowAddSayTimeDialog(S, AParent); };
    cart.TTSDialog = [](QString& S, QWidget* AParent) { return frm_addtts::ShowAddTTSDialog(S, QString(), AParent); };
    frm_taglist::InstallTagDialogs();
}

} // namespace tool_dialogs
