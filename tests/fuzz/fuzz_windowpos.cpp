// Window-position files: a form restored from the file's sections (every section in turn as
// the form's key), then saved back, as the secondary windows do when shown and closed.
// fuzz-cap: none
#include "fuzz_common.h"

#include "HvPosSave.h"
#include "hv_inifile.h"

#include <QWidget>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static QWidget* form = new QWidget;
    static THvPosSave* ps = new THvPosSave(form);
    const QString fn = fuzz::WriteInput(QStringLiteral("windowpos.ini"), data, size);
    form->setWindowState(Qt::WindowNoState);
    form->setGeometry(10, 10, 300, 200);
    ps->IniFileName = fn;
    QStringList keys = TIniFile(fn).ReadSections();
    keys << QStringLiteral("CV.VideoWindow");
    for (const QString& key : keys.mid(0, 8)) {
        ps->Key = key;
        ps->RestorePos();
    }
    ps->IniFileName = fuzz::TempDir().filePath(QStringLiteral("saved.ini"));
    ps->SavePos();
    return 0;
}
