/*
 * Sorts an item string into a kind with the hv_utils checks, then lets the user edit it: a comment
 * through a plain text query, the other editable kinds through one shared dialog. The kind decides
 * which dialog fields are filled and whether the dialog's title is taken over. For a stream, the
 * current profile's URL history is offered before the dialog and updated after it.
 */
#include "cv_editor.h"

#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_utils_state.h"
#include "frames_services.h"
#include "hv_utils_items.h"

#include <QRegularExpression>

namespace cv_editor {

namespace {
using frames_services::TSpecialKind;

enum class TKind { None, Special, Comment, HourMarker };

// The first check that matches wins, so their order matters for a string that would pass several.
// Special is written for TKind::Special alone; otherwise the caller's value stays.
TKind KindOf(const QString& S, TSpecialKind& Special) {
    const auto special = [&Special](TSpecialKind K) {
        Special = K;
        return TKind::Special;
    };
    if (hv_utils::IsTTSEntry(S)) return special(TSpecialKind::TTS);
    if (hv_utils::IsTrackListEntry(S)) return special(TSpecialKind::TrackList);
    if (hv_utils::IsURL(S)) return special(TSpecialKind::Stream);
    if (hv_utils::IsPauseEntry(S)) return special(TSpecialKind::Pause);
    if (hv_utils::IsDTMFEntry(S)) return special(TSpecialKind::DTMF);
    if (hv_utils::IsTeaserEntry(S)) return special(TSpecialKind::Teaser);
    if (hv_utils::IsCommentEntry(S)) return TKind::Comment;
    if (hv_utils::IsHourMarkerEntry(S)) return TKind::HourMarker;
    if (hv_utils::IsLineIn(S)) return special(TSpecialKind::LineIn);
    if (hv_utils::IsContainerEntry(S)) return special(TSpecialKind::Container);
    return TKind::None;
}
} // namespace

int EditSpecialItem(const QString& Item, const QString& Title, QString& NewItem, QString& NewTitle, bool HideTitle,
                    bool TestOnly) {
    NewItem.clear();
    NewTitle.clear();
    TSpecialKind special = TSpecialKind::TTS;
    const TKind kind = KindOf(Item, special);
    if (kind == TKind::None) return 0;
    if (TestOnly || kind == TKind::HourMarker) return 1;

    if (kind == TKind::Comment) {
        NewTitle = Title;
        // Cuts the ending that is added back below: "News.comment" is offered as "News". Without a
        // dot the position is -1 and left() gives the whole text.
        QString text = Item.left(Item.lastIndexOf(QLatin1Char('.')));
        if (!frames_services::Services().MyInputQuery(QStringLiteral("Comment"), QStringLiteral("Comment"), text)) return 1;
        NewItem = text + QStringLiteral(".comment");
        return 2;
    }

    frames_services::TSpecialItemEdit e;
    e.Item = Item;
    e.Title = Title;
    e.HideTitle = HideTitle;
    e.ShowTeaserSettings = special == TSpecialKind::Teaser;
    TProfile* prof = com_settings::CurrentProfile();
    if (special == TSpecialKind::Stream && prof)
        e.UrlHistory = prof->UrlHistory.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
    if (!frames_services::Services().SpecialItemDialog(special, e)) return 1;
    NewItem = e.NewItem;
    // For the remaining kinds NewTitle stays empty, so a result of 2 does not promise a title.
    switch (special) {
    case TSpecialKind::Stream:
    case TSpecialKind::Pause:
    case TSpecialKind::Teaser:
    case TSpecialKind::LineIn:
        NewTitle = e.NewTitle;
        break;
    default:
        break;
    }
    if (special == TSpecialKind::Stream && prof) prof->UrlHistory = cv_utils::AddToRecentList(NewItem, prof->UrlHistory);
    return 2;
}

} // namespace cv_editor
