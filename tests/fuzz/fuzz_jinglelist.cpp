// Jingle list files (".lst") through the jingle list dialog's "Load list...": a file is either
// refused with the rows cleared, or read into exactly ten rows whose paths hold no control
// character but TAB; saving those rows and loading them again gives the same paths (when the
// saved list fits what the reader reads).
// fuzz-cap: 131072
#include "fuzz_common.h"

#include "frm_jinlist.h"

#include <QTreeWidget>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString fn = fuzz::WriteInput(QStringLiteral("list.lst"), data, size);
    TfrmJinList d;
    if (!d.LoadList(fn)) {
        if (d.ListView1->topLevelItemCount() != 0) __builtin_trap();
        return 0;
    }
    const QStringList paths = d.Paths();
    if (d.ListView1->topLevelItemCount() != 10 || paths.size() != 10) __builtin_trap();
    for (const QString& p : paths)
        for (const QChar c : p)
            if (c.category() == QChar::Other_Control && c != u'\t') __builtin_trap();
    // What was read and saved again reads back the same, while the saved list fits the reader.
    const QString out = fn + QStringLiteral(".out");
    if (d.SaveList(out) && QFileInfo(out).size() <= frm_jinlist::kMaxListBytes) {
        TfrmJinList again;
        if (!again.LoadList(out) || again.Paths() != paths) __builtin_trap();
    }
    return 0;
}
