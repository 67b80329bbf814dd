/*
 * Checks where the web data of services is kept and how it is removed. The tests run on a fake
 * platform with a scratch home folder, which records calls, fails on request and has a clock that
 * moves only when told to. Removal closes a live webview, deletes the service's folder and cache,
 * and leaves a marker file beside the folder while later passes delete what gets written back.
 * Opening the service again calls those passes off, and finish_removals picks up the markers left
 * on disk at the next start. The BlockedRoot suite runs several commands against the same unusable
 * root.
 */
#include "services/web_data.h"

#include "services/hibernation.h"
#include "services/placement.h"
#include "tests/services/service_fixture.h"

#include <gmock/gmock.h>

#include <fstream>

namespace corvane::services {
namespace {

using platform::DataStoreIdentifier;

TEST(StoreIdentifier, IsFnv1aAndItsComplementLittleEndian)
{
    // The 64-bit hash of "abc" is 0xe71fa2190541574b, stored lowest byte first as 4b 57 ... e7.
    // The second half holds the inverted bits, 0x18e05de6fabea8b4, in the same byte order.
    EXPECT_EQ(service_store_identifier("abc"),
        (DataStoreIdentifier {
            0x4b, 0x57, 0x41, 0x05, 0x19, 0xa2, 0x1f, 0xe7, 0xb4, 0xa8, 0xbe, 0xfa, 0xe6, 0x5d, 0xe0, 0x18 }));
    // The empty id gives the offset basis 0xcbf29ce484222325 and its complement.
    EXPECT_EQ(service_store_identifier(""),
        (DataStoreIdentifier {
            0x25, 0x23, 0x22, 0x84, 0xe4, 0x9c, 0xf2, 0xcb, 0xda, 0xdc, 0xdd, 0x7b, 0x1b, 0x63, 0x0d, 0x34 }));
}

TEST(StoreIdentifier, HashesTheRawIdNotTheSafeOne)
{
    // Ids that share a label and data directory still get stores of their own, and ids that
    // differ in case or in "-" against "_" differ everywhere.
    EXPECT_NE(service_store_identifier("a.b"), service_store_identifier("a_b"));
    EXPECT_NE(service_store_identifier("Work"), service_store_identifier("work"));
    EXPECT_NE(service_store_identifier("a-b"), service_store_identifier("a_b"));
    // "-" is kept as it is, so these two ids differ in their folder as well as in their store.
    EXPECT_NE(safe_service_id("a-b"), safe_service_id("a_b"));
}

using Storage = ServiceTest;

TEST_F(Storage, WebviewRootIsCreatedPrivate)
{
    auto made = webview_root(fake.paths());
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, root());
    EXPECT_TRUE(std::filesystem::is_directory(root()));
    // mode_of gives 0 when the path can't be read, so this also fails if the folder is missing.
    EXPECT_EQ(mode_of(root()), 0700u);
}

TEST_F(Storage, ExistingRootKeepsItsMode)
{
    std::filesystem::create_directories(root());
    // A mode other than 0700 shows whether the call touches a folder that is already there.
    std::filesystem::permissions(root(), std::filesystem::perms(0750));
    ASSERT_TRUE(webview_root(fake.paths()));
    EXPECT_EQ(mode_of(root()), 0750u);
}

TEST_F(Storage, ServiceDataDirIsNamedBySafeIdAndNotCreated)
{
    auto service = ServiceIdentity::from_id("gmail-work");
    ASSERT_TRUE(service) << service.error();
    auto dir = service->data_dir(fake.paths());
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, root() / "gmail-work");
    // Working out the folder's path creates the root as a side effect, but not the service's own
    // folder.
    EXPECT_TRUE(std::filesystem::is_directory(root()));
    EXPECT_FALSE(std::filesystem::exists(*dir));
}

TEST_F(Storage, ResolverFailureIsReported)
{
    // The fake answers this call with the given message. Both functions below report it under the
    // same prefix, since a service's folder can't be named without the root.
    fake.fail("paths.app_data_dir", "no home directory");
    EXPECT_EQ(webview_root(fake.paths()).error(), "failed to resolve app data directory: no home directory");
    auto service = ServiceIdentity::from_id("a");
    ASSERT_TRUE(service) << service.error();
    EXPECT_EQ(service->data_dir(fake.paths()).error(), "failed to resolve app data directory: no home directory");
}

TEST_F(Storage, LocationsOnAFirstStart)
{
    auto locations = storage_locations(fake);
    ASSERT_TRUE(locations) << locations.error();
    auto config_dir = scratch.path() / "config" / "app.corvane.Corvane";
    EXPECT_TRUE(std::filesystem::is_directory(config_dir));
    EXPECT_TRUE(std::filesystem::is_directory(root()));
    // The paths are pasted into the expected JSON unescaped, which works while the scratch path
    // holds no quotes, backslashes or control characters.
    EXPECT_EQ(json::write_compact(*locations),
        R"({"configFile":")" + (config_dir / "workspaces.json").string() + R"(","webviewRoot":")" + root().string()
            + R"(","sessionPolicy":"cookies and login sessions stay in per-service system WebView data directories; )"
              R"(only workspace metadata is saved to JSON"})");
}

TEST_F(Storage, LocationsReportTheConfigPathFailureFirst)
{
    fake.fail("paths.app_config_dir", "no XDG_CONFIG_HOME");
    EXPECT_EQ(storage_locations(fake).error(), "failed to resolve app config directory: no XDG_CONFIG_HOME");
    // The config path is resolved before the webview root is touched, so its failure leaves no
    // root behind.
    EXPECT_FALSE(std::filesystem::exists(root()));
}

// A plain file where the webview root belongs: every command that works out a data directory
// answers the creation failure, and nothing else happens.
struct BlockedRootCase {
    const char* name;
    // The commands return different result types; each entry wraps its own in drop_value so that
    // they fit one signature.
    std::function<Result<>(platform::Platform&)> run;
};

void PrintTo(const BlockedRootCase& c, std::ostream* out) { *out << c.name; }

// The parameter comes through WithParamInterface because ServiceTest already derives from
// testing::Test; TestWithParam would add a second Test base.
class BlockedRoot : public ServiceTest, public ::testing::WithParamInterface<BlockedRootCase> { };

// Keeps the error of a result and drops its value, so that commands with different value types can
// share one table.
template <class T> Result<> drop_value(Result<T> result)
{
    if (!result)
        return std::unexpected(result.error());
    return {};
}

TEST_P(BlockedRoot, AnswersTheCreationFailure)
{
    std::filesystem::create_directories(data_home());
    // Only the parent folder was made, so this creates a plain file under the root's name. The
    // temporary stream closes at the end of the statement, before the command runs.
    std::ofstream(root()) << "not a folder";

    auto outcome = GetParam().run(fake);
    ASSERT_FALSE(outcome);
    // The text after the prefix is the system's message for a name that is already taken.
    EXPECT_EQ(outcome.error(), "failed to create webview directory: File exists");
    EXPECT_TRUE(fake.calls_of("webviews").empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(root()));
}

// No service was opened beforehand, so park, resize and hibernate must answer the folder failure
// even though "a" has no webview.
INSTANTIATE_TEST_SUITE_P(Commands, BlockedRoot,
    ::testing::Values(BlockedRootCase { "show_service",
                          [](auto& p) { return drop_value(show_service(p, "main", ServiceTest::launch("a"))); } },
        BlockedRootCase { "park_service", [](auto& p) { return drop_value(park_service(p, "a")); } },
        BlockedRootCase { "resize_service", [](auto& p) { return drop_value(resize_service(p, "a", {})); } },
        BlockedRootCase { "hibernate_service", [](auto& p) { return drop_value(hibernate_service(p, "a")); } },
        BlockedRootCase { "storage_locations", [](auto& p) { return drop_value(storage_locations(p)); } }),
    [](const ::testing::TestParamInfo<BlockedRootCase>& param) { return std::string(param.param.name); });

using RemoveData = ServiceTest;

TEST_F(RemoveData, ClosesTheLiveWebviewThenDeletesTheFolderAndItsCache)
{
    // Opening chat hides mail, so the webview closed below is a hidden but live one.
    open({ "mail", "chat" });
    std::ofstream(root() / "mail" / "cookies.sqlite") << "session";
    std::filesystem::create_directories(root() / "mail" / "storage");
    // Forgets the calls made by opening, so the checks below see just those of the removal.
    fake.clear_calls();

    auto removed = remove_service_data(fake, "mail");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(std::filesystem::exists(root() / "mail"));
    EXPECT_FALSE(fake.webview("svc_mail"));
    // The webview is closed by its label, with the svc_ prefix, while the cache is removed by the
    // plain id. Each call must come exactly once.
    EXPECT_THAT(fake.calls_of("webviews.close"), ::testing::ElementsAre("webviews.close svc_mail"));
    EXPECT_THAT(fake.calls_of("remove_service_cache"), ::testing::ElementsAre("remove_service_cache mail"));
    // The other service keeps its webview and its data.
    EXPECT_TRUE(fake.webview("svc_chat"));
    EXPECT_TRUE(std::filesystem::is_directory(root() / "chat"));
}

TEST_F(RemoveData, AServiceThatNeverOpenedIsNoFailure)
{
    auto removed = remove_service_data(fake, "never-opened");
    ASSERT_TRUE(removed) << removed.error();
    // The root is there afterwards although nothing had been opened, and no webview was closed.
    EXPECT_TRUE(std::filesystem::is_directory(root()));
    EXPECT_TRUE(fake.calls_of("webviews.close").empty());
}

TEST_F(RemoveData, NoIdReachesOutsideOneFolderOfTheRoot)
{
    // Everything beside the root that a path could reach: its parent's files, the root itself.
    std::filesystem::create_directories(root());
    std::ofstream(data_home() / "keep.txt") << "keep";
    std::ofstream(root() / "keep.txt") << "keep";
    // Joined to the root, "" and "." would name the root itself and ".." its parent, while "/tmp"
    // would replace the whole path, as a path join does with an absolute right side. The last id
    // is refused with 65 plain letters.
    for (std::string id : std::initializer_list<std::string> {
             "", ".", "..", "../keep.txt", "a/b", "/tmp", "..\\x", std::string(65, 'a') }) {
        auto removed = remove_service_data(fake, id);
        EXPECT_FALSE(removed) << "id '" << id << "' was accepted";
    }
    EXPECT_TRUE(std::filesystem::exists(data_home() / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(root() / "keep.txt"));
    EXPECT_TRUE(fake.calls_of("remove_service_cache").empty());
}

TEST_F(RemoveData, ALinkInPlaceOfTheFolderIsRemovedNotFollowed)
{
    auto outside = scratch.path() / "outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "precious") << "keep";
    std::filesystem::create_directories(root());
    std::filesystem::create_directory_symlink(outside, root() / "mail");

    ASSERT_TRUE(remove_service_data(fake, "mail"));
    // symlink_status looks at the link itself. A plain exists() follows it, and would also report
    // a link as gone if its target had been deleted.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root() / "mail")));
    EXPECT_TRUE(std::filesystem::exists(outside / "precious"));
}

TEST_F(RemoveData, FailuresAreReportedAndStopBeforeTheNextStep)
{
    open({ "mail" });
    fake.fail("webviews.close", "busy");
    // The close fails first, with the message hibernation uses, so the folder stays and the cache
    // isn't touched.
    EXPECT_EQ(remove_service_data(fake, "mail").error(), "failed to hibernate service webview: busy");
    EXPECT_TRUE(std::filesystem::is_directory(root() / "mail"));
    EXPECT_TRUE(fake.calls_of("remove_service_cache").empty());

    // Without this the close would fail again and the cache step would never be reached.
    fake.clear_failures();
    fake.fail("remove_service_cache", "read-only file system");
    EXPECT_EQ(remove_service_data(fake, "mail").error(), "failed to delete service cache: read-only file system");
}

} // namespace
using RemoveAgain = ServiceTest;

// What the engine's storage process writes back into a removed service's folder as it ends.
void write_back(const std::filesystem::path& dir)
{
    // Nested folders make the later deletion work recursively. The service's own folder is created
    // too if it is gone.
    std::filesystem::create_directories(dir / "storage" / "a1" / "b2");
    std::ofstream(dir / "storage" / "a1" / "b2" / "origin") << "https://mail.example";
}

TEST_F(RemoveAgain, WhatTheEngineWritesBackIsDeletedAgainUntilTheLastPass)
{
    open({ "mail" });
    ASSERT_TRUE(remove_service_data(fake, "mail"));
    // The marker sits beside the folder, not in it, so deleting the folder leaves it in place.
    EXPECT_TRUE(std::filesystem::exists(root() / "mail.removed"));
    fake.clear_calls();

    // Written back before each pass, gone after it; the last pass, ten seconds on, drops the marker.
    for (auto step : { 500, 1500, 3000, 5000 }) {
        write_back(root() / "mail");
        fake.advance_clock(std::chrono::milliseconds(step));
        EXPECT_FALSE(std::filesystem::exists(root() / "mail")) << "still there after another " << step << " ms";
    }
    // One cache removal for each of the four passes; the one from the removal itself was cleared
    // above.
    EXPECT_EQ(fake.calls_of("remove_service_cache").size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(root() / "mail.removed"));
    EXPECT_EQ(fake.pending_tasks(), 0u);
}

TEST_F(RemoveAgain, StartingTheServiceAgainCancelsThePendingPasses)
{
    open({ "mail", "chat" });
    ASSERT_TRUE(remove_service_data(fake, "mail"));
    ASSERT_TRUE(remove_service_data(fake, "chat"));
    // The user adds a service with the same id at once, opens it, and it is hibernated again
    // before the passes of the old one's removal are due: its new data stays.
    open({ "mail" });
    std::ofstream(root() / "mail" / "cookies.sqlite") << "new session";
    // With the webview closed again, nothing live protects the folder when the passes would be
    // due, so it survives only because opening cancelled them.
    ASSERT_TRUE(hibernate_service(fake, "mail"));
    write_back(root() / "chat");
    // Well past the last pass at ten seconds.
    fake.advance_clock(std::chrono::seconds(30));
    EXPECT_TRUE(std::filesystem::exists(root() / "mail" / "cookies.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(root() / "mail.removed"));
    // The other removal went on as before.
    EXPECT_FALSE(std::filesystem::exists(root() / "chat"));
    EXPECT_FALSE(std::filesystem::exists(root() / "chat.removed"));
}

TEST_F(RemoveAgain, ALaterRemovalKeepsItsOwnPasses)
{
    open({ "mail" });
    ASSERT_TRUE(remove_service_data(fake, "mail"));
    // The first removal is at 0 s with its last pass due at 10 s. The second comes at 6 s, so its
    // passes are due at 6.5, 8, 11 and 16 s.
    fake.advance_clock(std::chrono::seconds(6));
    open({ "mail" });
    ASSERT_TRUE(remove_service_data(fake, "mail"));
    // The first removal's last pass comes now and leaves the marker to the second one.
    fake.advance_clock(std::chrono::seconds(4));
    // It is now 10 s. The second removal still has passes at 11 and 16 s, and a quit before then
    // needs the marker to finish the work.
    EXPECT_TRUE(std::filesystem::exists(root() / "mail.removed"));
    write_back(root() / "mail");
    // Moves to 16 s: the pass at 11 s deletes what was written back, and the one at 16 s drops the
    // marker.
    fake.advance_clock(std::chrono::seconds(6));
    EXPECT_FALSE(std::filesystem::exists(root() / "mail"));
    EXPECT_FALSE(std::filesystem::exists(root() / "mail.removed"));
}

TEST_F(RemoveAgain, ARemovalCutShortByAQuitIsFinishedAtTheNextStart)
{
    open({ "mail", "chat" });
    ASSERT_TRUE(remove_service_data(fake, "mail"));
    write_back(root() / "mail");
    // Markers that name no service folder are left alone, and so is what they might point at.
    std::filesystem::create_directories(root() / "a.b");
    // "a.b" is not what safe_service_id would give, so no service folder can have this name.
    std::ofstream(root() / "a.b.removed") << "1";
    // Without the ".removed" ending this name is "." and the next one is empty; joined to the
    // root, both would mean the root itself.
    std::ofstream(root() / "..removed") << "1";
    std::ofstream(root() / ".removed") << "1";

    // A second platform on the same home shares the files but not the first one's clock or pending
    // tasks, as after a restart.
    platform::FakePlatform next_start;
    next_start.set_home(scratch.path());
    finish_removals(next_start);
    EXPECT_FALSE(std::filesystem::exists(root() / "mail"));
    EXPECT_FALSE(std::filesystem::exists(root() / "mail.removed"));
    // Exactly one removal is finished, so none of the odd markers led to a call.
    EXPECT_THAT(next_start.calls_of("remove_service_cache"), ::testing::ElementsAre("remove_service_cache mail"));
    EXPECT_TRUE(std::filesystem::is_directory(root() / "chat"));
    EXPECT_TRUE(std::filesystem::is_directory(root() / "a.b"));
    EXPECT_TRUE(std::filesystem::exists(root() / "a.b.removed"));
}

} // namespace corvane::services
