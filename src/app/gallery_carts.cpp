// The gallery's cart-wall page: a 4 x 3 wall of short jingles made here, playing on the Cart
// output (on the main mixer when the Cart output has no device of its own), and the
// equaliser window bound to an equaliser running on the main mix.
#include "gallery_pages.h"

#include "HvCartPanel.h"
#include "audio_main.h"
#include "cv_dspmanager.h"
#include "cv_plugins.h"
#include "devices/wavfilewriter.h"
#include "frm_DSPEq.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <vector>
#include <memory>

namespace gallery {

namespace {

// A 48 kHz stereo 16-bit WAV jingle: a rising two-note figure of `base` Hz with a short fade.
bool WriteJingle(const QString& AFN, double ABase, double ASeconds) {
    const int rate = 48000, frames = int(rate * ASeconds);
    std::vector<float> data;
    data.reserve(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double hz = t < ASeconds / 2 ? ABase : ABase * 1.5;
        const double env = std::min({1.0, t * 50, (ASeconds - t) * 10});
        const float s = float(0.3 * env * std::sin(2 * M_PI * hz * t));
        data.insert(data.end(), {s, s});
    }
    platform::sound::WavFileWriter w;
    return w.open(AFN.toStdString(), rate, 2, platform::sound::WavSampleFormat::Int16) && w.append(data.data(), frames);
}

// Owns the jingles, the equaliser chain and the panel; closes the equaliser window when it goes.
class TCartsPage : public QWidget {
public:
    ~TCartsPage() override {
        CloseEqualizerWindow();
        delete Panel;
        Chain.SetDSPList(nullptr);
        List.Clear();
        HvCartPanel::ResetHost();
    }
    QTemporaryDir Dir;

protected:
    // The page routes keys to the wall as the main window does.
    void keyPressEvent(QKeyEvent* e) override {
        if (Panel && !e->isAutoRepeat()) Panel->ProcessHotKey(e->key());
    }

public:
    TDSPItemsC List;
    TDSPManager Chain{QStringLiteral("Gallery")};
    TCartPanel* Panel = nullptr;
};

} // namespace

QWidget* CartsPage(const TPlayerHooks& H) {
    auto* page = new TCartsPage;
    page->setAutoFillBackground(true);
    page->setFocusPolicy(Qt::StrongFocus);
    auto& host = HvCartPanel::Host();
    host.MainPlayer = H.Player;
    host.Overlays = [] { return static_cast<TOverlayManager*>(nullptr); };

    page->Panel = new TCartPanel(page);
    page->Panel->setGeometry(20, 20, 480, 300);
    page->Panel->SetSize(4, 3);
    const char* names[] = {"Station ID", "Sting", "Bed", "News in", "News out", "Weather", "Traffic", "Sweeper",
                           "Promo", "Laugh", "Applause", "Stop all"};
    for (int i = 0; i < 12; ++i) {
        TCartItem2* it = page->Panel->Items()->Items(i);
        if (i == 11) {
            it->SetFN(QStringLiteral("stopall"));
        } else {
            const double sec = 1.0 + 0.25 * (i % 4);
            const QString fn = page->Dir.filePath(QStringLiteral("jingle%1.wav").arg(i));
            if (!WriteJingle(fn, 330.0 * std::pow(2.0, i / 12.0), sec)) continue;
            it->SetFN(fn);
            it->SetLen(int(sec * 1000));
            it->SetLoop(i == 2);
        }
        it->SetTitle(QString::fromLatin1(names[i]));
    }
    page->Panel->OneAtATime = false;

    // The equaliser runs in the main chain's place, on the main mix.
    page->List.AddIntegratedDSPs();
    TDSPItemC* eq = page->List.GetItem(0);
    eq->State = TDSPItemC::psActive;
    const TSystemIniBase* sys = cv_plugins::GetSystemIni();
    for (int i = 0; i < (sys ? sys->BandsNum : 0); ++i) eq->Params << QStringLiteral("0");
    if (H.Audio && H.Audio()) {
        page->Chain.SetDSPList(&page->List);
        page->Chain.SetWorkChannel(H.Audio()->MainMixerDSPChan());
        page->Chain.StartDSP(0);
    }
    auto* open = new QPushButton(QStringLiteral("Equalizer..."), page);
    open->move(520, 20);
    QObject::connect(open, &QPushButton::clicked, page, [eq] { ShowEqualizerWindow(eq); });
    Note(page, QStringLiteral("TCartPanel: click or press 1..9, 0, A, B to play; drag a cart onto another to swap"), 20,
         330);
    return page;
}

} // namespace gallery
