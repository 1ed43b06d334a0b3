// The set-up of the event editor tests: fresh settings and a profile with the kit's font, a
// temporary program folder with a language file and a data folder with "Presets", the
// fixed messages' built-in texts, a fixed locale (Sunday first unless a test picks another),
// and scripted stand-ins for the dialogs other parts of the program own.
#pragma once
#include "widget_kit.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler_views.h"
#include "frames_services.h"
#include "frm_event.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace editortest {

// Runs Action on the next modal dialog of type T once it is open (the check runs from the
// event loop of the dialog's own exec()).
template <class T>
void WhenModal(std::function<void(T*)> Action) {
    auto* timer = new QTimer;
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [timer, Action] {
        T* d = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        Action(d);
    });
    timer->start();
}

class EditorTest : public testkit::WidgetTest {
protected:
    EditorTest() {
        com_settings::CreateGlobalSettings();
        com_settings::SystemIni()->SetLangDir(QStringLiteral("En"));
        com_settings::ResetLangStrings();
        Profile.MainFont.Name = QStringLiteral("DejaVu Sans");
        Profile.MainFont.Height = -12;
        Profile.WindowFont = Profile.MainFont;
        Profile.SavedDPI = 96;
        com_settings::SetCurrentProfile(&Profile);
        com_settings::SetProgramDir(Program.path() + QLatin1Char('/'));
        com_settings::SetUserDir(Data.path() + QLatin1Char('/'));
        QDir(Data.path()).mkpath(QStringLiteral("Presets"));
        QDir(Program.path()).mkpath(QStringLiteral("Lang/En"));
        UseLocale(QStringLiteral("en_US"));
        frames_services::ResetServices();
        frm_event::PendingAction.clear();
        frm_event::PendingStartTime = {};
    }
    ~EditorTest() override {
        frames_services::ResetServices();
        frm_event::PendingAction.clear();
        frm_event::PendingStartTime = {};
        QLocale::setDefault(QLocale::c());
        com_settings::GetFirstDayOfWeek();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::SetUserDir(QString());
        com_settings::SetProgramDir(QString());
        com_settings::FreeGlobalSettings();
    }

    void UseLocale(const QString& AName) {
        QLocale::setDefault(QLocale(AName));
        com_settings::GetFirstDayOfWeek();
    }
    void WriteLangFile(const QByteArray& AText) {
        QFile f(com_settings::GetLangFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AText);
    }

    // The window colour behind the rendered dialogs of the gallery.
    const TColor Face{0xF0F0F0};
    QTemporaryDir Program;
    QTemporaryDir Data;
    TProfile Profile;
};

} // namespace editortest
