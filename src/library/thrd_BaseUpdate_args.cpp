#include "thrd_BaseUpdate.h"

#include <QLocale>
#include <cmath>

#include "cv_utils_commands.h"

// The arguments of a makelibrary command (outside input: scheduler events, command lines and
// remote calls): nothing here touches files or the library.

namespace {

// A number of an option: the C form (a point for the fraction, no group separators: "-9.500"
// is -9.5 under any locale), else the system locale's form ("-9,5" where the comma is the
// decimal sign); the default when neither reads or the value is not finite.
double OptionNumber(const QString& S, double ADefault)
{
    const QString s = S.trimmed();
    bool ok = false;
    double v = s.toDouble(&ok);
    if (!ok)
        v = QLocale::system().toDouble(s, &ok);
    return ok && std::isfinite(v) ? v : ADefault;
}

bool IsSkip(const QStringList& Parts, int AIndex)
{
    return AIndex < Parts.size() && Parts[AIndex].trimmed().compare(QLatin1String("skip"), Qt::CaseInsensitive) == 0;
}

// The value of an option after its name, split at ";". Like a split of an empty text into no
// parts, an empty value gives no parts.
QStringList ValueParts(const QString& AValue)
{
    return AValue.isEmpty() ? QStringList() : AValue.split(QLatin1Char(';'));
}

} // namespace

void TMakeLibraryParams::Reset()
{
    Valid = false;
    Normalize = false;
    Silence = false;
    Mixpoint = false;
    Bpm = false;
    MixStart = false;
}

namespace thrd_BaseUpdate {

void ParseMakeLibraryOptions(QString& Args, TMakeLibraryParams& Params)
{
    Args = Args.trimmed();
    if (Args.size() <= 1 || Args[0] != QLatin1Char('<'))
        return;
    Args.remove(0, 1);
    const qsizetype close = Args.indexOf(QLatin1Char('>'));
    if (close < 0)
        return;
    const QString block = Args.left(close);
    Args = Args.mid(close + 1).trimmed();
    Params.Valid = true;

    for (const QString& raw : block.split(QLatin1Char('|'))) {
        const QString opt = raw.trimmed();
        auto starts = [&](const char* name) { return opt.startsWith(QLatin1String(name), Qt::CaseInsensitive); };
        // The text after the option's name, without the optional ":" of "silence" and "bpm".
        auto rest = [&](const char* name, bool dropColon) {
            QString v = opt.mid(qsizetype(qstrlen(name)));
            if (dropColon && v.startsWith(QLatin1Char(':')))
                v.remove(0, 1);
            return v;
        };
        if (starts("normalize:")) {
            const QStringList parts = ValueParts(rest("normalize:", false));
            if (parts.isEmpty())
                continue;
            Params.Normalize = true;
            Params.NormalizeTarget = OptionNumber(parts[0], -9.0);
            Params.NormalizeSkip = IsSkip(parts, 1);
        } else if (starts("silence")) {
            Params.Silence = true;
            Params.SilenceSkip = IsSkip(ValueParts(rest("silence", true)), 0);
        } else if (starts("mixpoint:")) {
            const QStringList parts = ValueParts(rest("mixpoint:", false));
            if (parts.isEmpty())
                continue;
            Params.Mixpoint = true;
            Params.MixpointThreshold = OptionNumber(parts[0], -14.0);
            Params.MixpointSkip = IsSkip(parts, 1);
        } else if (starts("bpm")) {
            Params.Bpm = true;
            Params.BpmSkip = IsSkip(ValueParts(rest("bpm", true)), 1);
        } else if (starts("mixstart:")) {
            const QStringList parts = ValueParts(rest("mixstart:", false));
            if (parts.isEmpty())
                continue;
            Params.MixStart = true;
            Params.MixStartThreshold = OptionNumber(parts[0], -14.0);
            Params.MixStartSkip = IsSkip(parts, 1);
        }
    }
}

void SplitMakeLibraryTargets(const QString& Args, QString& LibraryName, QStringList& Sources)
{
    LibraryName.clear();
    Sources.clear();
    const QStringList items = Args.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString item = items[i].trimmed();
        cv_utils::StripQuotes(item);
        item = item.trimmed();
        if (i == 0)
            LibraryName = item;
        else
            Sources << item;
    }
}

QString GetMakeLibraryTarget(const QString& Cmd)
{
    QString args = Cmd.mid(12);
    TMakeLibraryParams params;
    ParseMakeLibraryOptions(args, params);
    QString name;
    QStringList sources;
    SplitMakeLibraryTargets(args, name, sources);
    return name;
}

} // namespace thrd_BaseUpdate
