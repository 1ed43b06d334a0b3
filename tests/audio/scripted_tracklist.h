// A track list for player tests that answers from a script: each request for the next track
// takes the first answer left ("" = no file found) and is recorded in `asked`.
#pragma once
#include <QStringList>

#include "BaseType.h"

struct ScriptedTrackList : TTrackListBase {
    QString GetNextTrack(const QString& FN, bool, bool) override {
        asked << FN;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString PeekNextTrack(const QString&) override { return QString(); }
    bool TrackSelected(const QString&) override { return false; }
    void InvalidateTL(const QString&) override {}
    QString GetAnyTrack(const QString&) override { return QString(); }
    void GetNextTrackThrd(platform::MessageWindow*, const QString&, bool, bool) override {}
    qint32 GetSerialNumber() override { return 0; }
    qint32 GetTLSerialNumber(const QString&) override { return 0; }
    QStringList answers, asked;
};
