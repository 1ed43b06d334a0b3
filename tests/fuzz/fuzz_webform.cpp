// The artwork web form (a POST of "application/x-www-form-urlencoded"): fields found as the
// body arrives in pieces of the sizes the first byte chooses, the password checked (an empty
// one admits this loopback caller; a wrong one is answered without the wait), then the
// Base64 picture decoded and written into the tags of a scratch MP3. "@DIR@" in the body
// stands for the run's folder, the one remote callers may write in. With bit 7 of the first
// byte the client announces the largest form and goes after sending what it sends.
// fuzz-cap: none
#include "fuzz_common.h"

#include "Tagger.h"
#include "com_settings.h"
#include "cv_remote_actions.h"
#include "cv_remote_post.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static bool once = [] {
        com_settings::CreateGlobalSettings();
        com_settings::PlayerIni()->RemoteAllowedFolders = {fuzz::TempDir().path()};
        Tagger::InitTagLoader();
        cv_remote::SetWrongPasswordDelayMs(0);
        return true;
    }();
    (void)once;
    if (size == 0)
        return 0;
    const size_t piece = 1 + (data[0] & 0x7F) * 37;
    QByteArray body = fuzz::Bytes(data + 1, size - 1);
    body.replace("@DIR@", fuzz::TempDir().path().toUtf8());
    const QByteArray mp3 = fuzz::SilentMp3();
    fuzz::WriteInput(QStringLiteral("track.mp3"), reinterpret_cast<const uint8_t*>(mp3.constData()), size_t(mp3.size()));
    cv_remote::TRequestInfo info;
    info.Loopback = true;
    const bool lying = data[0] & 0x80; // the client goes before the length it announced
    info.ContentLength = lying ? cv_remote::kMaxFormBytes : body.size();
    cv_remote::SetCurrentRequest(info);
    const cv_remote::TAnswer a = cv_remote::ProcessPost(QByteArray(), "application/x-www-form-urlencoded",
        [&](const std::function<bool(const char*, size_t)>& AReceive) {
            for (qsizetype at = 0; at < body.size(); at += qsizetype(piece))
                if (!AReceive(body.constData() + at, size_t(std::min<qsizetype>(qsizetype(piece), body.size() - at))))
                    return false; // the server stops reading
            return !lying;
        });
    if (a.Status != 200 && a.Status != 400 && a.Status != 413 && a.Status != 500) __builtin_trap();
    volatile quint64 sink = quint64(a.Body.size() + a.Reason.size());
    (void)sink;
    return 0;
}
