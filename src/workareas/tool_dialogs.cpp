#include "tool_dialogs.h"

#include "frames_services.h"
#include "frm_myinputquery.h"
#include "frm_progress.h"

namespace tool_dialogs {

void InstallToolDialogs() {
    frames_services::TFramesServices& s = frames_services::Services();
    s.ScanFolderWithProgress = [](const QString& AFolder, const QString& ATitle, QStringList& AFiles) {
        return frm_progress::ScanFolderWithProgress(ATitle, AFolder, [&AFiles](QStringList AList) { AFiles = std::move(AList); });
    };
    s.MyInputBox = &frm_myinputquery::MyInputBox;
    s.MyInputQuery = &frm_myinputquery::MyInputQuery;
}

} // namespace tool_dialogs
