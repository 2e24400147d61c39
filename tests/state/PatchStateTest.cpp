#include "state/PatchState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Threads.h"
#include "support/WaitUntil.h"

namespace {

char hostA[] = "a.example", hostB[] = "b.example", hostC[] = "c.example";
char hostD[] = "d.example", hostE[] = "e.example";

void PushServer(PatchServer* server) {
    CriticalLockGuard hold(PatchState.patchServersLock);
    PatchState.patchServers.Push(server);
}

PatchServer* PopServer() {
    CriticalLockGuard hold(PatchState.patchServersLock);
    void* value = nullptr;
    return PatchState.patchServers.Pop(value) ? static_cast<PatchServer*>(value) : nullptr;
}

// One answer of the master server names three servers; the patch loop takes the first, is
// refused, and the refusal names two more: those come after the two still left.
TEST(PatchServers, TakenInAnswerOrderWithLaterPushesAfterThoseLeft) {
    PatchServer a{7000, hostA}, b{7001, hostB}, c{7002, hostC}, d{7003, hostD}, e{7004, hostE};
    PushServer(&a);
    PushServer(&b);
    PushServer(&c);
    EXPECT_EQ(&a, PopServer());
    PushServer(&d);
    PushServer(&e);
    std::vector<PatchServer*> rest;
    while (PatchServer* server = PopServer()) rest.push_back(server);
    EXPECT_EQ((std::vector<PatchServer*>{&b, &c, &d, &e}), rest);
}

// The record releases the nodes still queued, not the entries they point to.
TEST(PatchServers, EntriesOutliveTheQueue) {
    PatchServer a{7000, hostA};
    auto record = std::make_unique<PatchStateRecord>();
    record->patchServers.Push(&a);
    record.reset();
    EXPECT_EQ(7000, a.port);
    EXPECT_EQ(std::string("a.example"), a.host);
}

struct Publication {
    char* name;
};

unsigned PublishFile(void* argument) {
    Publication* publication = static_cast<Publication*>(argument);
    std::snprintf(publication->name, 32, "patch%u.rtp", 42u);
    PatchState.patchTargetVersion = 42;
    PatchState.patchFileName = publication->name;
    PatchState.patchReady = 1;
    PatchState.downloadDone = 1;
    return 0;
}

// The poller that sees patchReady also sees the name and its characters (checked by the
// ThreadSanitizer build, which reports the race if the publication is unordered).
TEST(PatchStateThreads, NameIsVisibleOnceReadyIsSeen) {
    char buffer[32] = {};
    Publication publication{buffer};
    PatchState.patchReady = 0;
    PatchState.patchFileName = nullptr;
    platform::Thread* thread = platform::StartThread(PublishFile, &publication);
    ASSERT_NE(nullptr, thread);
    ASSERT_TRUE(testsupport::WaitUntil([] { return PatchState.patchReady != 0; }));
    EXPECT_EQ(std::string("patch42.rtp"), PatchState.patchFileName.load());
    EXPECT_EQ(42u, PatchState.patchTargetVersion.load());
    ASSERT_TRUE(platform::WaitThread(thread, 30000));
    platform::ReleaseThread(thread);
}

}  // namespace
