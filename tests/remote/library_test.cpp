// Library, tag and artwork actions through the dispatcher and the action table.
#include "remote_fixture.h"

#include "cv_remote_actions.h"

using namespace remotetest;

TEST_F(RemoteTest, ActionTableAnswersRegisteredNamesOnly) {
    Start(); // the password copy
    cv_remote::ClearActions();
    cv_remote::RegisterAction(QStringLiteral("probe"), [](const cv_remote::TParams& P) {
        return cv_remote::TAnswer::Text(QStringLiteral("probe:") + cv_remote::Param(P, QStringLiteral("x")) +
                                        (cv_remote::CurrentRequest().Loopback ? QStringLiteral(":lo") : QString()));
    });
    cv_remote::InstallActions();
    EXPECT_EQ(cv_remote::DispatchGet("pass=secret&action=probe&x=1", true).Body, QByteArray("probe:1:lo"));
    EXPECT_EQ(cv_remote::DispatchGet("pass=secret&action=Probe", true).Body, QByteArray("E005: Unknown action"));
    EXPECT_EQ(cv_remote::DispatchGet("pass=secret&action=nothere", true).Body, QByteArray("E005: Unknown action"));
    cv_remote::ClearActions();
}
