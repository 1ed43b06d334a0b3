// corvanta-gallery: every control of the controls library on live sound, one page per
// control family. It starts the audio set-up and a main player as the player program does,
// in a temporary data folder of its own, on the default output (or the no-sound device when
// there is none), and plays the file named on the command line or a generated tone.
//
//   corvanta-gallery [FILE]                 a window to look at and play with
//   corvanta-gallery --render DIR [FILE]    plays a few seconds on the no-sound device,
//                                           writes DIR/<page>.png for each page and exits 0
//
// The render prints one line per page, "page <name> <width>x<height>". A folder that cannot
// be written ends the program with a message and exit code 2.
#include "gallery_pages.h"

#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "devices/devices.h"
#include "devices/wavfilewriter.h"
#include "fr_playlist.h"
#include "funcs_bass.h"
#include "hv_utils_items.h"
#include "timer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <vector>
#include <cstdio>

namespace {

void Say(const QString& S) {
    std::fprintf(stderr, "corvanta-gallery: %s\n", S.toLocal8Bit().constData());
}

// A 48 kHz stereo 16-bit WAV file: a 440 Hz tone at -12 dBFS with a slow 220 Hz beat, so
// level displays have something to show.
bool WriteTone(const QString& AFN, int ASeconds) {
    const quint32 rate = 48000, frames = rate * quint32(ASeconds);
    std::vector<float> data;
    data.reserve(size_t(frames) * 2);
    for (quint32 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double env = 0.75 + 0.25 * std::sin(2 * M_PI * 0.5 * t);
        data.push_back(float(0.25 * env * std::sin(2 * M_PI * 440 * t)));
        data.push_back(float(0.25 * env * std::sin(2 * M_PI * 220 * t)));
    }
    platform::sound::WavFileWriter w;
    return w.open(AFN.toStdString(), int(rate), 2, platform::sound::WavSampleFormat::Int16) && w.append(data.data(), frames);
}

// True when files can be made in the folder (made when missing).
bool FolderWritable(const QString& ADir, QString& AWhy) {
    if (!QDir().mkpath(ADir)) {
        AWhy = QStringLiteral("cannot make the folder \"%1\"").arg(ADir);
        return false;
    }
    QFile probe(QDir(ADir).filePath(QStringLiteral(".gallery-probe")));
    if (!probe.open(QIODevice::WriteOnly)) {
        AWhy = QStringLiteral("cannot write into \"%1\": %2").arg(ADir, probe.errorString());
        return false;
    }
    probe.close();
    probe.remove();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanta gallery"));
    QStringList args = QApplication::arguments().mid(1);
    QString renderDir;
    if (const int i = args.indexOf(QStringLiteral("--render")); i >= 0) {
        if (i + 1 >= args.size()) {
            Say(QStringLiteral("--render needs a folder"));
            return 2;
        }
        renderDir = args.at(i + 1);
        args.remove(i, 2);
        QString why;
        if (!FolderWritable(renderDir, why)) {
            Say(why);
            return 2;
        }
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(9);
        QApplication::setFont(f);
    }
    const bool render = !renderDir.isEmpty();

    QTemporaryDir dataDir;
    if (!dataDir.isValid()) {
        Say(QStringLiteral("cannot make a temporary data folder"));
        return 2;
    }
    QString file = args.value(0);
    if (file.isEmpty()) {
        file = dataDir.filePath(QStringLiteral("tone.wav"));
        if (!WriteTone(file, 30)) {
            Say(QStringLiteral("cannot write the tone file"));
            return 2;
        }
    } else if (!QFileInfo(file).isFile()) {
        Say(QStringLiteral("\"%1\" is not a file").arg(file));
        return 1;
    }

    com_settings::SetProgramDir(dataDir.path() + QLatin1Char('/'));
    com_settings::UnitInit();
    int exitCode = 0;
    {
        TProfile profile;
        com_settings::SetCurrentProfile(&profile);
        auto audio = std::make_unique<TAudio>(com_settings::SystemIni(), [](const QString& S) { Say(S); });
        audio->InitMixer();
        auto control = std::make_unique<TPlaybackControl>();
        auto player = std::make_unique<TPlayback>(audio->MusicMixer(), audio->MainMixer(), nullptr,
                                                  [] { return platform::Clock::instance().now(); });
        player->FileTypes = profile.FileTypes();
        player->PlayerSettings = com_settings::PlayerIni();
        player->ProfileSettings = &profile;
        control->SetMainPlayback(player.get());
        // The render always plays on the no-sound device; a window on the default output.
        if (!render) audio->InitMainOutputs(-1);
        quint32 noSoundSplit = 0;
        if (render || (audio->OutputDeviceNumber(0) <= 0 && audio->OutputDeviceNumber(1) <= 0)) {
            namespace snd = platform::sound;
            noSoundSplit = snd::createSplit(audio->MainMixer(), snd::FlagDecode | snd::FlagFloat);
            if (!noSoundSplit || !snd::setDeviceSource(0, snd::frameSource(noSoundSplit)))
                Say(QStringLiteral("unable to play on the no-sound device: error %1").arg(snd::lastError()));
        }
        // The list that plays is the playlist frame's (the frame owns it): the file, then rows
        // that show the frame's marks and states.
        auto frame = std::make_unique<TPlaylistFr>();
        frame->Init(player.get());
        frame->UpdateProfileSettings();
        TPlaylist* playlist = frame->Playlist();
        player->SetCurrentPlaylist(playlist);
        TPlaylistAddParams params;
        audio_playback::InitAddParams(params);
        const qint32 length = qint32(funcs_bass::GetTrackDuration(file, -1));
        auto add = [&](const QString& AFN) {
            TPlaylistItem* it = playlist->AddTrack(AFN, params);
            if (!hv_utils::IsCommentEntry(AFN)) it->T.Duration = std::max(length, 0);
            it->InfoLoaded = true;
            return it;
        };
        playlist->BeginUpdate();
        add(file);
        add(QStringLiteral("Station break.comment"));
        add(file)->T.Rating = 7;
        add(dataDir.filePath(QStringLiteral("missing.wav")));
        add(file);
        playlist->EndUpdate();
        player->PlaybackQueue()->Add(playlist, playlist->Items(4));
        frame->SetShowDuplicates(true);
        frame->SetShowNonExistent(true);

        gallery::TPlayerHooks hooks;
        hooks.Play = [&] {
            if (player->GetPlaybackState() == psPause) player->Unpause(0);
            else control->DoStartPlayback(0, -1);
        };
        hooks.Pause = [&] { player->Pause(0); };
        hooks.Stop = [&] { player->Stop(0); };
        hooks.SetLoop = [&](bool on) { player->Options()->SetRepeatTrack(on); };
        hooks.SetVolume = [&](double v) { player->SetStreamVolume(v); };
        hooks.SetGain = [&](double dB) { player->SetStreamGain(dB); };
        hooks.Position = [&] { return qint64(player->GetPlaybackPos()); };
        hooks.Length = [&] { return qint64(player->GetPlaybackLen()); };
        hooks.FileName = [file] { return file; };
        const bool noSoundOutput = render || (audio->OutputDeviceNumber(0) <= 0 && audio->OutputDeviceNumber(1) <= 0);
        hooks.OutputName = [noSoundOutput] {
            return noSoundOutput ? QStringLiteral("No-sound device") : QStringLiteral("Default output");
        };
        hooks.Level = [&audio] {
            float peaks[2] = {0, 0};
            if (!platform::sound::getLevel(audio->MainMixer(), peaks, 2)) return 0.0;
            return double(std::max(peaks[0], peaks[1]));
        };
        hooks.Audio = [&] { return audio.get(); };
        hooks.Player = [&] { return player.get(); };
        hooks.PlaylistFrame = [&] { return frame.get(); };

        {
            gallery::TGallery window(hooks);
            window.resize(720, 420);
            window.show();
            control->DoStartPlayback(0, -1);
            if (render) {
                QTimer::singleShot(3000, &window, [&] {
                    QString error;
                    if (!window.RenderPages(renderDir, error)) {
                        Say(error);
                        exitCode = 2;
                    }
                    QApplication::quit();
                });
            }
            QApplication::exec();
            // The frame outlives the window: the player lets go of its list first.
            frame->setParent(nullptr);
        }
        player->Stop(0);
        if (noSoundSplit) {
            platform::sound::setDeviceSource(0, nullptr);
            platform::sound::freeChannel(noSoundSplit);
        }
        control.reset();
        player.reset();
        frame.reset();
        audio.reset();
        com_settings::SetCurrentProfile(nullptr);
    }
    com_settings::UnitFinal();
    return exitCode;
}
