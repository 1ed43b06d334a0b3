// What the tests of the outside programs share: a bus folder of their own (a temporary
// XDG_RUNTIME_DIR), program and data folders, the stand-in programs as the system settings
// name them, a window on the bus that records what reaches it, and waiting for a condition
// while the event loop runs (processes end and bus messages arrive in real time).
#pragma once
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "hv_utils_system.h"
#include "messagebus.h"
#include "messagewindow.h"
#include "ui_service.h"
#include "widget_kit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

namespace outsidetest {

using testkit::WaitUntil;

// Answers the next modal dialog of class T through the kit's answerer: AAction runs on it.
template <class T>
void Answer(std::function<void(T*)> AAction) {
    testkit::AnswerModal(QLatin1String(T::staticMetaObject.className()), {}, QString(),
                         [AAction](QWidget* AWidget) { AAction(static_cast<T*>(AWidget)); });
}

// The scripted service, except that programs really start (the stand-ins are real programs).
class TStartingService : public ui::ScriptedService {
public:
    QString startProcess(const ui::ProcessRequest& ARequest, qint64* AProcessId) override {
        const QString scripted = ScriptedService::startProcess(ARequest, AProcessId);
        if (!scripted.isEmpty()) return scripted;
        return hv_utils::StartDetachedProcess(ARequest.program, ARequest.arguments, ARequest.workingFolder, AProcessId);
    }
};

// A window on the bus that accepts ANumbers and records every message (number, wParam,
// lParam; a copy record's dwData and bytes).
struct TRecordingWindow {
    struct TMessage {
        quint32 Msg = 0;
        quintptr WParam = 0;
        qintptr LParam = 0;
        quintptr DwData = 0;
        QByteArray Data;
    };
    explicit TRecordingWindow(const QSet<quint32>& ANumbers) {
        Window = std::make_unique<platform::MessageWindow>([this](quint32 AMsg, quintptr AWParam, qintptr ALParam) -> qintptr {
            TMessage m{AMsg, AWParam, ALParam, 0, {}};
            if (AMsg == platform::msg::WM_COPYDATA && ALParam) {
                const auto* d = reinterpret_cast<const platform::bus::CopyData*>(ALParam);
                m.DwData = d->dwData;
                m.Data = d->data;
            }
            Messages.push_back(m);
            return Answer;
        });
        Endpoint = std::make_unique<platform::bus::Endpoint>(*Window, ANumbers);
        QString why;
        EXPECT_TRUE(Endpoint->openAny(&why)) << why.toStdString();
    }
    ~TRecordingWindow() {
        Endpoint->close();
        Endpoint.reset();
    }
    quint32 Id() const { return Endpoint->id(); }
    int Count(quint32 AMsg) const {
        int n = 0;
        for (const TMessage& m : Messages) n += m.Msg == AMsg ? 1 : 0;
        return n;
    }
    std::unique_ptr<platform::MessageWindow> Window;
    std::unique_ptr<platform::bus::Endpoint> Endpoint;
    std::vector<TMessage> Messages;
    qintptr Answer = 0;
};

// The folders and settings. Create it after the global settings exist.
class TOutsidePrograms {
public:
    TOutsidePrograms() {
        EXPECT_TRUE(FDir.isValid());
        QDir().mkpath(Runtime());
        ::chmod(QFile::encodeName(Runtime()).constData(), 0700);
        QDir().mkpath(ProgramDir());
        QDir().mkpath(DataDir());
        FHadXdg = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        FSavedXdg = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime()));
        FPreviousProgramDir = com_settings::ProgramDir();
        FPreviousUserDir = com_settings::UserDir();
        com_settings::SetProgramDir(ProgramDir() + QLatin1Char('/'));
        com_settings::SetUserDir(DataDir() + QLatin1Char('/'));
        qputenv("CV_FAKE_LOG", QFile::encodeName(Log()));
        qputenv("CV_FAKE_EXIT", "0");
    }
    ~TOutsidePrograms() {
        qunsetenv("CV_FAKE_LOG");
        qunsetenv("CV_FAKE_EXIT");
        com_settings::SetProgramDir(FPreviousProgramDir);
        com_settings::SetUserDir(FPreviousUserDir);
        if (FHadXdg) qputenv("XDG_RUNTIME_DIR", FSavedXdg);
        else qunsetenv("XDG_RUNTIME_DIR");
    }
    QString Path(const QString& AName) const { return FDir.filePath(AName); }
    QString Runtime() const { return Path(QStringLiteral("run")); }
    QString ProgramDir() const { return Path(QStringLiteral("program")); }
    QString DataDir() const { return Path(QStringLiteral("data")); }
    // Where the stand-ins write their argument lists, one JSON array a line.
    QString Log() const { return Path(QStringLiteral("fake.log")); }
    // The lines the stand-ins wrote of what they got (Log() + ".out").
    QStringList Lines() const {
        QFile f(Log() + QStringLiteral(".out"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QList<QStringList> Runs() const {
        QList<QStringList> runs;
        QFile f(Log());
        if (!f.open(QIODevice::ReadOnly)) return runs;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) {
                QStringList args;
                for (const QJsonValue& v : QJsonDocument::fromJson(line).array()) args << v.toString();
                runs << args;
            }
        return runs;
    }

private:
    QTemporaryDir FDir;
    bool FHadXdg = false;
    QByteArray FSavedXdg;
    QString FPreviousProgramDir, FPreviousUserDir;
};

} // namespace outsidetest
