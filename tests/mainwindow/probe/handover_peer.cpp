// Another program of the system on the message bus, for the hand-over tests. What it hears is
// printed to stdout, one line each.
//   handover_peer insert <id> <wParam> <lParam>
//       the recorder: sends WM_PING_ALIVE ("ping <answer>"); on 10000 sends $8069 ("sent").
//   handover_peer export <id>
//       the playlist generator: sends $80DE ("sent").
//   handover_peer step <id> <wParam> [mute]
//       the track editor: opens an endpoint of its own, posts $80D4 with it as lParam and prints
//       the answer: "copydata <dwData> <bytes> <sender> <name>" (the name up to its first zero)
//       or "notrack"; with "mute" it never serves its endpoint and just sleeps 3 s.
#include "messagebus.h"
#include "messagewindow.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

void Say(const QString& ALine) {
    std::printf("%s\n", ALine.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 3) return 2;
    const quint32 id = a.at(2).toUInt();
    using namespace platform::msg;
    if (a.at(1) == QLatin1String("insert") && a.size() >= 5) {
        const auto ping = platform::bus::send(id, WM_PING_ALIVE);
        Say(QStringLiteral("ping %1").arg(ping ? qint64(*ping) : -1));
        if (!ping || *ping != 10000) return 1;
        const auto r = platform::bus::send(id, WM_INSERT_TEMP_PLAYLIST, a.at(3).toULongLong(), a.at(4).toLongLong(), 20000);
        Say(r ? QStringLiteral("sent") : QStringLiteral("failed"));
        return r ? 0 : 1;
    }
    if (a.at(1) == QLatin1String("export")) {
        const auto r = platform::bus::send(id, WM_SAVE_FOR_GENERATOR, 0, 0, 20000);
        Say(r ? QStringLiteral("sent") : QStringLiteral("failed"));
        return r ? 0 : 1;
    }
    if (a.at(1) == QLatin1String("step") && a.size() >= 4) {
        const bool mute = a.size() > 4 && a.at(4) == QLatin1String("mute");
        platform::MessageWindow mailbox([](quint32 AMsg, quintptr AWParam, qintptr ALParam) -> qintptr {
            if (AMsg == WM_COPYDATA && ALParam) {
                const auto* d = reinterpret_cast<const platform::bus::CopyData*>(ALParam);
                QString name;
                for (int i = 0; i + 1 < d->data.size(); i += 2) {
                    const char16_t u = char16_t(quint8(d->data[i]) | (quint8(d->data[i + 1]) << 8));
                    if (!u) break;
                    name += QChar(u);
                }
                Say(QStringLiteral("copydata %1 %2 %3 %4").arg(d->dwData).arg(d->data.size()).arg(AWParam).arg(name));
                QCoreApplication::exit(0);
                return 1;
            }
            if (AMsg == 0x80E4) {
                Say(QStringLiteral("notrack"));
                QCoreApplication::exit(0);
            }
            return 0;
        });
        platform::bus::Endpoint ep(mailbox, {WM_COPYDATA, 0x80E4});
        if (!ep.openAny()) return 3;
        if (!platform::bus::post(id, WM_STEP_TRACK_REQUEST, quintptr(a.at(3).toLongLong()), qintptr(ep.id()))) return 4;
        if (mute) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            Say(QStringLiteral("woke"));
            return 0;
        }
        QTimer::singleShot(30000, [] { QCoreApplication::exit(5); });
        return app.exec();
    }
    return 2;
}
