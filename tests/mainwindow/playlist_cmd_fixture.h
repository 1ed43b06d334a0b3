// The main window with the playlist frame on its playlist pages, a profile of the tabs a test
// asks for, short tones made by sox and a user whose rights a test can take away.
#pragma once
#include "audio_playback.h"
#include "com_settings_profile.h"
#include "com_settings_lang.h"
#include "cv_uac.h"
#include "fixtures.h"
#include "fr_playlist.h"
#include "plmain_listpage.h"
#include "plmain_playlistframe.h"
#include "test_util.h"
#include "window_fixture.h"

#include <QDir>
#include <QTest>
#include <ostream>
#include <QItemSelectionModel>

// Texts as text in failure messages.
inline void PrintTo(const QString& AText, std::ostream* AOut) { *AOut << '"' << AText.toStdString() << '"'; }
inline void PrintTo(const QStringList& AList, std::ostream* AOut) {
    *AOut << '{';
    for (const QString& s : AList) *AOut << " \"" << s.toStdString() << '"';
    *AOut << " }";
}

namespace windowtest {

class PlaylistCmdTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        plmain::InstallPlaylistFramePages();
        QDir().mkpath(path(QStringLiteral("Profile")));
    }
    void TearDown() override {
        WindowTest::TearDown();
        plmain::SetPlaylistFrameFactory({});
    }
    // Starts the window and loads a profile whose tabs have the types given (0 playlist, 1 web
    // page, 2 cart wall), captioned "T0", "T1", ...
    void StartWithTabs(std::initializer_list<int> ATypes) {
        Start();
        TProfileStd p;
        p.PlaylistTabs()->Clear();
        int i = 0;
        for (int t : ATypes) {
            TPlaylistTab* tab = p.PlaylistTabs()->Add();
            tab->Caption = QStringLiteral("T%1").arg(i++);
            tab->TabType = t;
        }
        const QString fn = path(QStringLiteral("Profile/Tabs.prf"));
        p.Save(fn, false);
        form->LoadProfile(fn);
        ASSERT_EQ(form->PageCount(), qint32(ATypes.size()));
    }
    void Show(int AIndex) { form->SetActivePageIndex(AIndex); }
    TPlaylistFr* Frame(int AIndex) const { return dynamic_cast<TPlaylistFr*>(form->PageFrame(AIndex)); }
    TPlaylistTab* Tab(int AIndex) const { return form->Profile()->PlaylistTabs()->GetItem(AIndex); }
    // A tone file of the name (made once per test).
    QString Tone(const QString& AName) {
        const QString fn = path(QStringLiteral("audio/") + AName);
        if (!QFileInfo::exists(fn)) {
            QDir().mkpath(path(QStringLiteral("audio")));
            const QString made = fx.tone(QStringLiteral("tone.wav"), 440, 0.2);
            EXPECT_TRUE(QFile::copy(made, fn)) << fn.toStdString();
        }
        return fn;
    }
    // The playlist of a frame filled with entries as given (no undo step).
    void Fill(TPlaylistFr* AFrame, const QStringList& AEntries) {
        TPlaylist* list = AFrame->Playlist();
        list->ClearPlaylist(cfAll);
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        params.PlaylistDirectInput = true;
        if (!AEntries.isEmpty()) {
            EXPECT_EQ(list->InsertTracks(AEntries.join(QLatin1Char('\n')), params), AEntries.size());
        }
        AFrame->UpdateTree(true);
    }
    QStringList Entries(TPlaylistFr* AFrame) const {
        QStringList out;
        TPlaylist* list = AFrame->Playlist();
        for (int i = 0; i < list->Count(); ++i) out << list->Items(i)->FN;
        return out;
    }
    void Select(TPlaylistFr* AFrame, std::initializer_list<int> ARows) {
        AFrame->ClearSelection();
        bool first = true;
        for (int r : ARows) {
            AFrame->SelectIndex(r, first);
            first = false;
        }
    }
    // The current user keeps every right but the ones named (and administration).
    void Deny(cv_uac_types::TUACPerms APerms) {
        for (int i = 0; i < UAC::Users()->Count(); ++i)
            UAC::Users()->GetItem(i)->Permissions = cv_uac_types::AllUACPerms() & ~(APerms | ucAdmin);
    }
    // Makes the window the active one (shortcuts and the focus need it).
    bool Activate() {
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get(), 5000);
    }
    QStringList MessageTexts() const {
        QStringList out;
        for (const auto& m : Service.messages()) out << m.text;
        return out;
    }

    soundtest::Fixtures fx;
};

} // namespace windowtest
