/*
 * Turns a style folder into sized and placed picture buttons. InitStyle, directly or through Init,
 * has to run first: it settles the folder, the choice of double-size pictures and the measures
 * that the other methods read. LoadImages comes next, because the layout methods may take a
 * button's size from its normal picture. Buttons and names are parallel lists, and the shorter one
 * decides how many pairs are handled.
 */
#include "cv_buttonstyle.h"

#include "HvButton.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_utils_state.h"
#include "hv_inifile.h"
#include "hv_utils_dpi.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QWidget>

#include <cmath>

using hv_utils::ScaleDPI;

namespace {

// The match is case-sensitive. AlignCenter applies the FScaleModeBtn percentage to these names
// alone, so "play" keeps its full picture size there.
bool IsModeButton(const QString& AName)
{
    return AName == QLatin1String("break") || AName == QLatin1String("shuffle") || AName == QLatin1String("repeat") ||
           AName == QLatin1String("repeatlist");
}

// A style name that stays one folder below "Style/".
bool IsPlainFolderName(const QString& AName)
{
    return !AName.trimmed().isEmpty() && !AName.contains(QLatin1Char('/')) && !AName.contains(QLatin1Char('\\')) &&
           !AName.contains(QLatin1String(".."));
}

} // namespace

void TButtonStyleLoader::Init(const QWidget* AWindow)
{
    // Without a profile the name stays empty, which InitStyle answers with its fallback folder.
    const TProfile* profile = com_settings::CurrentProfile();
    InitStyle(profile ? profile->PlaybackButtonStyle : QString(), AWindow);
}

void TButtonStyleLoader::InitStyle(const QString& AStyleName, const QWidget* AWindow)
{
    const QString data = com_settings::DataFolder();
    LDir = data + QStringLiteral("Style/%1/").arg(AStyleName);
    // The name is tested as well as the folder: an empty name gives "Style//", which can pass
    // isDir as the Style folder itself.
    if (!IsPlainFolderName(AStyleName) || !QFileInfo(LDir).isDir())
        LDir = data + QStringLiteral("Style/Minimal/");

    // Read before LDir may gain "2x/", so one style.ini serves both picture sets. The last
    // argument of each read is the value for a missing key.
    const TIniFile ini(LDir + QStringLiteral("style.ini"));
    const QString sec = QStringLiteral("Style");
    FSpacing = ini.ReadInteger(sec, QStringLiteral("ButtonSpacing"), 1);
    FShiftCaption = ini.ReadBool(sec, QStringLiteral("ShiftCaption"), true);
    FDefaultSize = ini.ReadInteger(sec, QStringLiteral("DefaultSize"), -1);
    FPlaySize = ini.ReadInteger(sec, QStringLiteral("PlaySize"), -1);
    FCenterAlign = ini.ReadBool(sec, QStringLiteral("CenterAlign"), false);
    FScaleModeBtn = ini.ReadInteger(sec, QStringLiteral("ScaleModeBtn"), 100);
    FModeBtnSpacing = ini.ReadInteger(sec, QStringLiteral("ModeBtnSpacing"), 1);

    const qreal ratio = AWindow ? AWindow->devicePixelRatioF() : 1.0;
    // 96 pixels per inch at ratio 2 give 2.0 and take the double pictures; 144 at ratio 1 give
    // exactly 1.5 and do not.
    const qreal scale = hv_utils::GetCurrentPPI() / 96.0 * ratio;
    DoubleSizeImg = scale > 1.5 && QFileInfo(LDir + QStringLiteral("2x")).isDir();
    if (DoubleSizeImg)
        LDir += QStringLiteral("2x/");
    // A style that sets only DefaultSize gets a play button of that size too; if both are -1,
    // AlignLeft goes by the pictures.
    if (FPlaySize == -1)
        FPlaySize = FDefaultSize;
    // Scaled once, here, so AlignLeft adds it as it is. FDefaultSize, FPlaySize and
    // FModeBtnSpacing stay unscaled until they are used; scaling them here as well would apply the
    // factor twice.
    FSpacing = ScaleDPI(FSpacing);
}

void TButtonStyleLoader::LoadImages(const QList<THvButton*>& A, const QStringList& N)
{
    const qsizetype n = std::min(A.size(), N.size());
    for (qsizetype i = 0; i < n; ++i) {
        THvButton* b = A[i];
        struct Slot {
            const char* Suffix;
            QImage* Image;
        };
        // Each slot points at an image member of the button, so the loop below writes straight
        // into it. For "play", play_1.png becomes the hover picture and play_2.png the one for
        // pressed under the mouse.
        QList<Slot> pics{{"", &b->Img_Normal}, {"_1", &b->Img_Over}, {"_2", &b->Img_DownAndOver}};
        if (b->CheckButton)
            pics.append({"_3", &b->Img_Down});
        for (const Slot& s : pics) {
            const QString fn = LDir + N[i] + QLatin1String(s.Suffix) + QStringLiteral(".png");
            // A missing file is no error: the slot keeps the image it had. Only a file that exists
            // but cannot be decoded ends the call, and pictures stored by then remain.
            if (!QFileInfo::exists(fn))
                continue;
            QImageReader reader(fn, "png");
            QImage img;
            if (!reader.read(&img)) {
                cv_utils::ReportPlaybackError(QStringLiteral("Unable to load UI image"));
                return;
            }
            img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (DoubleSizeImg)
                img.setDevicePixelRatio(2.0);
            *s.Image = img;
        }
        b->update();
    }
}

QSize TButtonStyleLoader::PictureSize(const THvButton* AButton) const
{
    // A button without a picture keeps its size (it never shrinks to nothing).
    if (AButton->Img_Normal.isNull()) return AButton->size();
    // The picture's own pixels: a "2x" picture carries ratio 2, so take its raw size.
    const QSize px = AButton->Img_Normal.size();
    int w = ScaleDPI(px.width()), h = ScaleDPI(px.height());
    // A double picture 64 pixels wide that ScaleDPI leaves at 64 makes a button 32 wide; the
    // integer division drops an odd pixel.
    if (DoubleSizeImg) {
        w /= 2;
        h /= 2;
    }
    return QSize(w, h);
}

int TButtonStyleLoader::AlignLeft(int LeftPos, int Middle, const QList<THvButton*>& A, const QStringList& N)
{
    int x = LeftPos;
    const qsizetype n = std::min(A.size(), N.size());
    for (qsizetype i = 0; i < n; ++i) {
        THvButton* b = A[i];
        // A size other than -1 makes the button square, whatever the shape of its picture.
        const int size = N[i] == QLatin1String("play") ? FPlaySize : FDefaultSize;
        const QSize s = size == -1 ? PictureSize(b) : QSize(ScaleDPI(size), ScaleDPI(size));
        b->setGeometry(x, Middle - s.height() / 2, s.width(), s.height());
        x += s.width() + FSpacing;
    }
    return x;
}

void TButtonStyleLoader::AlignCenter(const QRect& ARect, const QList<THvButton*>& A, const QStringList& N,
                                     bool ASkipScale, bool ALeftAlign)
{
    const qsizetype n = std::min(A.size(), N.size());
    // The first pass collects sizes and their total width, because a centred row cannot be started
    // before its width is known.
    QList<QSize> sizes;
    int total = 0;
    for (qsizetype i = 0; i < n; ++i) {
        QSize s = A[i]->size();
        // When skipped, the buttons keep the sizes they have now, so an earlier layout must have
        // set them.
        if (!ASkipScale) {
            s = PictureSize(A[i]);
            // At 80 percent a picture 32 wide becomes 25.6, rounded to 26.
            if (IsModeButton(N[i]))
                s = QSize(int(std::lround(s.width() * FScaleModeBtn / 100.0)),
                          int(std::lround(s.height() * FScaleModeBtn / 100.0)));
        }
        sizes.append(s);
        total += s.width();
    }
    const int spacing = ScaleDPI(FModeBtnSpacing);
    int x = ALeftAlign ? ARect.left() : ARect.left() + ARect.width() / 2 - total / 2;
    for (qsizetype i = 0; i < n; ++i) {
        const QString& name = N[i];
        if (name == QLatin1String("repeat") || name == QLatin1String("repeatlist"))
            x += spacing;
        const QSize& s = sizes[i];
        // Centres each button by its own height: one 26 high in a rectangle 40 high starts 7 below
        // the top.
        A[i]->setGeometry(x, ARect.top() + (ARect.height() - s.height()) / 2, s.width(), s.height());
        x += s.width();
        if (name == QLatin1String("break") || name == QLatin1String("shuffle"))
            x += spacing;
    }
}
