// The now-playing bar: one track's title, play position, the regions of its time marks
// (intro, outro, fade-out, mix point, voice-over) and, behind them, the track's waveform or a
// live spectrum. In LabelMode only the background, frame and title are shown.
// What a caller relies on:
// - times (Pos, Len and the marks) share one unit (milliseconds in every caller); a time t
//   is at x = trunc(t / Len * Width); Len reads 1 whenever it was set to 0;
// - SetPos stores the new position and repaints only when it moves the line by at least one
//   pixel; otherwise Pos keeps the last value that moved it;
// - the accessible name is the TitleLabel's text and a blank (when a label is set), the
//   title, ". " and AdditionalTitle;
// - WF (the reduced waveform, -127..127), FFT (magnitudes 0..5, at most 512) and the three
//   ballistics arrays are written by the feeding threads' main-thread steps; the spectrum
//   ballistics advance once per paint;
// - a title that fits its box (the bar less 6 pixels left and right, 4 top and bottom) is
//   centred in it; a longer one starts at the top with the lines that fit whole, wrapped at
//   word boundaries (or anywhere in a word longer than the box), the last one elided with "…";
// - each paint draws into one off-screen image at the widget's device-pixel ratio that is
//   copied in one draw (PaintToImage stays at ratio 1); the waveform image, one column per
//   logical pixel, is cached until InvalidateWaveform, a resize, VisMode, WaveformColor,
//   Clear or Reset.
// Main thread only.
#pragma once
#include "BaseType.h"
#include "HvControlTypes.h"

#include <QImage>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QLabel;

class TNowPlayingBar : public QWidget {
    Q_OBJECT
public:
    explicit TNowPlayingBar(QWidget* AParent = nullptr);
    ~TNowPlayingBar() override;

    // Published.
    bool LabelMode = false;
    TColor BackColor{0xB3FFB1};
    TColor FrameColor{0x969696};
    TColor WaveformColor() const { return FWaveformColor; }
    void SetWaveformColor(TColor AValue);
    TColor SpectrumColor() const { return FSpectrumColor; }
    void SetSpectrumColor(TColor AValue);
    int TextWhiteAlpha = 128;
    TColor TextShadowColor{0xFAFAFA};
    bool TitleOnTop = false;
    TColor PlayedPosColor{0x616161};
    TColor PlayedFillColor = clWhite;
    bool HidePlayedFill = false;
    QPointer<QLabel> TitleLabel;
    QString AdditionalTitle() const { return FAdditionalTitle; }
    void SetAdditionalTitle(const QString& AValue);

    // Public.
    qint64 Pos() const { return FPos; }
    void SetPos(qint64 AValue);
    qint64 Len() const { return FLen == 0 ? 1 : FLen; }
    qint64 GetLen() const { return Len(); }
    void SetLen(qint64 AValue);
    QString Title() const { return FTitle; }
    void SetTitle(const QString& AValue);
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& AValue) { setToolTip(AValue); }
    int Intro = 0;
    int Outro = 0;
    int FadeOut = 0;
    int MixPoint = 0;
    qint64 VOPos = 0;
    int VOLen = 0;
    TNPVisMode VisMode() const { return FVisMode; }
    void SetVisMode(TNPVisMode AValue);
    double LevelChange = 0.0;
    TWaveformKind WaveformKind = wkMax;

    std::vector<qint8> WF;
    std::vector<float> FFT;
    std::vector<int> FFTPeaks, FFTFallOff, FFTPeakStay;

    // Marks, title and hint cleared; repaints at once.
    void Clear();
    // Clear, then zeroes WF, FFT and the ballistics arrays (their lengths stay).
    void Reset();
    // The waveform image is rebuilt at the next paint (no repaint).
    void InvalidateWaveform() { FWaveDirty = true; }

    // The pixel of a time under the bar's rule.
    int XOf(qint64 T) const;
    // For tests and benchmarks: the cached waveform image (null when none).
    const QImage& WaveformImage() const { return FWave; }
    // The image the last paint produced (also reachable without a screen).
    QImage PaintToImage();
    // For tests: the lines the last paint showed of a title that does not fit its box (empty
    // when the title fits and is drawn centred).
    QStringList TitleLines() const;

    TNotifyEvent OnClick;
    // The bar took the keyboard focus (raised before the repaint, so a new AdditionalTitle
    // reaches the accessible name at once).
    TNotifyEvent OnEnter;
    // Any mouse button released over the bar, with the button and the x of the release.
    std::function<void(QObject* Sender, Qt::MouseButton AButton, int X)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void PaintInto(QImage& AImage);
    // Everything under the play position: background, frame, waveform or spectrum, the marks'
    // regions and, unless TitleOnTop, the title.
    void PaintBase(QImage& AImage, double S);
    // The inputs of PaintBase, which keeps its image (FBase) while they stay the same.
    struct TBaseKey {
        QSize Image, Widget;
        qreal Ratio = 0;
        QImage::Format Format = QImage::Format_Invalid;
        double Scale = 0;
        std::array<TColor, 2> Colors{};
        bool LabelMode = false;
        TNPVisMode VisMode = visNone;
        qint64 Wave = 0;
        std::array<qint64, 7> Marks{};
        bool TitleOnTop = false;
        QString Title;
        QFont Font;
        std::array<qint64, 2> Shadow{};
        QRgb Text = 0;
        bool operator==(const TBaseKey&) const = default;
    };
    TBaseKey BaseKey(const QImage& AImage, double AScale) const;
    void BuildWaveform(double S);
    void PaintRegions(class QPainter& P, double S, bool AOverWave);
    void PaintSpectrum(class QPainter& P, double S);
    // The bands the spectrum has (the shortest of FFT and its ballistics).
    size_t SpectrumBands() const;
    void PaintPlayed(class QPainter& P, double S);
    void PaintTitle(class QPainter& P);
    // The lines of a title that does not fit its box (none when it fits).
    void LayoutOverflow(const QFont& AFont, int ABoxW, int ABoxH);
    void UpdateAccessibleName();

    TColor FWaveformColor{0xFFBE26};
    TColor FSpectrumColor{0xB43232};
    QString FAdditionalTitle;
    qint64 FPos = 0;
    qint64 FLen = 1;
    QString FTitle;
    TNPVisMode FVisMode = visNone;

    QImage FWave;
    bool FWaveDirty = true;
    bool FLayoutValid = false;
    QStaticText FLayout;
    struct TTitleLine {
        QString Text;
        QPointF Baseline; // in the title box
    };
    std::vector<TTitleLine> FOverflowLines;
    QImage FFrame; // reused off-screen image
    QImage FBase;
    TBaseKey FBaseKey;
};
