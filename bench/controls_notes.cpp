// The folder tree and the notepad: a folder of 10,000 subfolders listed into an expanded node
// (the longest single main-thread step while the listing runs and its result is added, and the
// listing with its logical sort on the listing thread, beside `ls -1v` doing the same listing
// and sort); a 1 MB RTF note read and written, beside unrtf reading the same file; a 1 MiB
// note read whole through a screen reader's text interface of THvMemo, beside a plain
// QPlainTextEdit read the same way.
// bench-main: widgets
#include "HvAccessibleControls.h"
#include "HvShellTreeView.h"
#include "hv_rtf.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <memory>

namespace {

QTemporaryDir& Dir() {
    static QTemporaryDir d;
    return d;
}

QString BigFolder() {
    static QString big = [] {
        const QString b = Dir().path() + QStringLiteral("/Root/Big");
        QDir().mkpath(b);
        for (int i = 0; i < 10000; ++i)
            mkdir(QFile::encodeName(b + QStringLiteral("/Folder %1").arg(i)).constData(), 0755);
        return b;
    }();
    return big;
}

// Expands the folder of 10,000 subfolders and runs the event loop until its children are
// shown; the time of the longest event-loop pass (every main-thread step of the listing) is
// the benchmark's time.
void BM_TreeList10000LongestMainStep(benchmark::State& state) {
    const QString big = BigFolder();
    THvShellTreeView tree;
    tree.SetRoots({{QStringLiteral("Root"), Dir().path() + QStringLiteral("/Root")}});
    tree.resize(300, 400);
    tree.show();
    tree.InitTree(big);
    while (tree.Busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QModelIndex node = tree.currentIndex();
    double total = 0;
    for (auto _ : state) {
        tree.collapse(node);
        QElapsedTimer all;
        all.start();
        double longest = 0;
        tree.expand(node);
        while (tree.Busy() || tree.Model()->rowCount(node) < 10000) {
            QElapsedTimer t;
            t.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, t.nsecsElapsed() / 1e9);
            if (!tree.Busy()) QThread::usleep(100);
        }
        total += all.nsecsElapsed() / 1e9;
        state.SetIterationTime(longest);
    }
    state.counters["whole_listing_ms"] = benchmark::Counter(total * 1000 / double(state.iterations()));
}
BENCHMARK(BM_TreeList10000LongestMainStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same listing and sort by a third-party tool (process start included).
void BM_Ls10000Sorted(benchmark::State& state) {
    const QString big = BigFolder();
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("ls"), {QStringLiteral("-1v"), big});
        p.waitForFinished(-1);
        benchmark::DoNotOptimize(p.readAllStandardOutput().size());
    }
}
BENCHMARK(BM_Ls10000Sorted)->Unit(benchmark::kMillisecond)->Iterations(5);

// A note of about 1 MB: paragraphs of mixed bold, italic, underline, sizes, accents and
// bullets.
QTextDocument* MakeNote() {
    auto* d = new QTextDocument;
    QTextCursor c(d);
    QTextCharFormat plain, bold, ital, under;
    plain.setFontPointSize(12);
    bold = plain;
    bold.setFontWeight(QFont::Bold);
    ital = plain;
    ital.setFontItalic(true);
    under = plain;
    under.setFontUnderline(true);
    under.setFontPointSize(14);
    int n = 0;
    while (d->characterCount() < 900000) {
        c.insertText(QStringLiteral("Paragraph %1 of the note: ").arg(n), plain);
        c.insertText(QStringLiteral("bold words"), bold);
        c.insertText(QStringLiteral(", then caf\u00e9 \u2013 "), plain);
        c.insertText(QStringLiteral("italic text"), ital);
        c.insertText(QStringLiteral(" and "), plain);
        c.insertText(QStringLiteral("underlined larger"), under);
        c.insertText(QStringLiteral(" with {braces} and a tab\there."), plain);
        QTextBlockFormat bf;
        bf.setAlignment(n % 3 == 0 ? Qt::AlignHCenter : Qt::AlignLeft);
        c.insertBlock(bf, plain);
        ++n;
    }
    return d;
}

void BM_RtfWrite1MB(benchmark::State& state) {
    std::unique_ptr<QTextDocument> d(MakeNote());
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray out = hv_rtf::WriteRtf(d.get());
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rtf_bytes"] = double(bytes);
}
BENCHMARK(BM_RtfWrite1MB)->Unit(benchmark::kMillisecond)->Iterations(5);

QByteArray NoteRtf() {
    std::unique_ptr<QTextDocument> d(MakeNote());
    return hv_rtf::WriteRtf(d.get());
}

void BM_RtfRead1MB(benchmark::State& state) {
    const QByteArray rtf = NoteRtf();
    for (auto _ : state) {
        QTextDocument d;
        hv_rtf::ReadRtf(rtf, &d);
        benchmark::DoNotOptimize(d.characterCount());
    }
    state.counters["rtf_bytes"] = double(rtf.size());
}
BENCHMARK(BM_RtfRead1MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// unrtf reading the same file to HTML (process start included).
void BM_UnrtfRead1MB(benchmark::State& state) {
    const QString fn = Dir().path() + QStringLiteral("/note.rtf");
    {
        QFile f(fn);
        f.open(QIODevice::WriteOnly);
        f.write(NoteRtf());
    }
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), fn});
        p.waitForFinished(-1);
        benchmark::DoNotOptimize(p.readAllStandardOutput().size());
    }
}
BENCHMARK(BM_UnrtfRead1MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 1 MiB note (lines of words) read whole through the accessible text interface, as a
// screen reader's "read all" asks for it. Arg 0: a plain QPlainTextEdit, 1: THvMemo.
void BM_MemoTextInterfaceRead1MiB(benchmark::State& state) {
    QString note;
    note.reserve(1 << 20);
    for (int i = 0; note.size() < (1 << 20); ++i)
        note += QStringLiteral("Line %1: call the traffic desk at 07:10, weather at the top of the hour.\n").arg(i);
    note.truncate(1 << 20);
    std::unique_ptr<QPlainTextEdit> edit = state.range(0) ? std::make_unique<THvMemo>() : std::make_unique<QPlainTextEdit>();
    edit->setPlainText(note);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(edit.get())->textInterface();
    if (!text) {
        state.SkipWithError("no text interface");
        return;
    }
    for (auto _ : state) {
        const QString all = text->text(0, text->characterCount());
        benchmark::DoNotOptimize(all.constData());
        if (all.size() != note.size()) state.SkipWithError("short read");
    }
}
BENCHMARK(BM_MemoTextInterfaceRead1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
