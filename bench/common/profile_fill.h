// The large profile the settings benchmarks load, save and read: 5 cart sets of 200 carts and
// 40 playlist tabs of 8 columns.
#pragma once
#include "com_settings_profile.h"

inline void FillProfile(TProfile& p)
{
    TCartPanelSet* sets[] = {p.CartPanelSet(), p.CartPanelSetZ2(), p.CartPanelSetZ3(), p.CartPanelSetZD(), p.CartPanelSetZL()};
    for (TCartPanelSet* s : sets) {
        TCartPanelSetItem* page = s->Add();
        page->Caption = QStringLiteral("Page");
        for (int i = 0; i < 200; ++i) {
            TCartItem* c = page->CartItems()->Add();
            c->SetFN(QStringLiteral("/music/carts/jingle_%1.mp3").arg(i));
            c->SetTitle(QStringLiteral("Jingle %1").arg(i));
            c->SetLen(12345 + i);
        }
    }
    for (int i = 0; i < 40; ++i) {
        TPlaylistTab* t = p.Zone2Tabs()->Add();
        t->Caption = QStringLiteral("Tab %1").arg(i);
        t->FileName = QStringLiteral("/data/playlists/list_%1.m3u8").arg(i);
        for (int c = 0; c < 8; ++c)
            t->Cols()->Add()->Width = 100 + c;
    }
}
