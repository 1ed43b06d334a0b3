// The Playlist menu's insert commands: which item string each special item dialog's answer
// becomes, and the dialogs they ask (one hook each; an unset hook answers as a cancelled
// dialog). The item dialogs of the tool-dialog set plug into these hooks.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace plmain {

// "Enter URL".
struct TUrlAnswer {
    QString Address;
    bool Podcast = false;
    int Hours = 0, Minutes = 0, Seconds = 0; // the duration limit, 0 = none
    QString Title;
};
// "Line Input".
struct TLineInAnswer {
    int Input = 1; // 1..3
    int Minutes = 0, Seconds = 0;
    QString Title;
};
// "Timed pause".
struct TPauseAnswer {
    int Seconds = 0;
    QString Title;
};
// "Text-to-Speech": the rate, the voice's position in the dialog's list and its id, the text.
struct TTtsAnswer {
    int Rate = 0;
    int VoiceIndex = 0;
    QString VoiceId;
    QString Text;
};

struct TInsertDialogs {
    std::function<bool(const QString& AUrlHistory, TUrlAnswer& AAnswer)> AddURL;
    std::function<bool(TLineInAnswer& AAnswer)> AddLineIn;
    // "Insert command": the line entered.
    std::function<bool(QString& ALine)> InsCommand;
    std::function<bool(TPauseAnswer& AAnswer)> TimedPause;
    // "Say time": the folder of the time sound files.
    std::function<bool(QString& AFolder)> AddSayTime;
    // "Container" / "Add Track List": the item string, starting empty.
    std::function<bool(QString& AItem)> Container;
    std::function<bool(QString& AItem)> AddTrackList;
    std::function<bool(TTtsAnswer& AAnswer)> AddTTS;
    // "DTMF Tone Generator": the digits.
    std::function<bool(QString& ADigits)> DTMFGen;
};
TInsertDialogs& InsertDialogs();

// The item strings of the answers.
QString UrlItem(const TUrlAnswer& A);
QString LineInItem(const TLineInAnswer& A);
QString PauseItem(const TPauseAnswer& A);
QString TtsItem(const TTtsAnswer& A);
// The entered line + ".command" when it is no existing folder and parses as a command.
QString CommandItem(const QString& ALine);

} // namespace plmain
