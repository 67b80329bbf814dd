/*
 * Checks how a service id becomes a webview label, a data folder name and a store identifier, and
 * how a label leads back to the id. Tables of ids and labels are fed through from_id and
 * from_label, which give either an identity or a refusal. Valid ids pass unchanged into the names
 * derived from them, so two different ids cannot meet in one label or store. The last test joins
 * the folder name to the platform's paths without touching the disk.
 */
#include "services/identity.h"

#include "services/web_data.h"
#include "tests/services/service_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::services {
namespace {

// Serves two tables: for ValidId the string is a service id, for NotAServiceLabel it is a whole
// label. The name becomes part of the test's name, so it must be unique within its table and use
// letters, digits and underscores.
struct NamedId {
    const char* name;
    std::string id;
};

// GoogleTest finds this by argument type and prints the short name in place of the object's raw
// bytes.
void PrintTo(const NamedId& c, std::ostream* out) { *out << c.name; }

std::string case_name(const ::testing::TestParamInfo<NamedId>& param) { return param.param.name; }

class ValidId : public ::testing::TestWithParam<NamedId> { };

// A valid id is its own safe form: the label is the prefix and the id, the data directory is
// named by the id, and the label leads back to the same identity.
TEST_P(ValidId, NamesItsLabelFolderAndStore)
{
    const auto& id = GetParam().id;
    auto service = ServiceIdentity::from_id(id);
    ASSERT_TRUE(service) << service.error();

    EXPECT_EQ(service->id(), id);
    EXPECT_EQ(service->label(), "svc_" + id);
    // The free functions and the identity's methods must agree, because callers using either one
    // have to reach the same webview and store.
    EXPECT_EQ(service->label(), service_label(id));
    EXPECT_EQ(service->safe_id(), id);
    EXPECT_EQ(safe_service_id(id), id);
    EXPECT_TRUE(is_service_label(service->label()));
    EXPECT_EQ(service->store_identifier(), service_store_identifier(id));

    auto again = ServiceIdentity::from_label(service->label());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *service);
}

// The lengths cover both ends of the allowed range, 1 and 64. A dash or an underscore needs no
// letter beside it.
INSTANTIATE_TEST_SUITE_P(Ids, ValidId,
    ::testing::Values(NamedId { "dashed", "gmail-work" }, NamedId { "underscore_and_case", "Work_1" },
        NamedId { "one_letter", "a" }, NamedId { "only_a_dash", "-" }, NamedId { "only_an_underscore", "_" },
        NamedId { "sixty_four_characters", std::string(64, 'z') }),
    case_name);

struct RefusedIdCase {
    const char* name;
    std::string id;
    std::string message;
};

void PrintTo(const RefusedIdCase& c, std::ostream* out) { *out << c.name; }

class RefusedServiceId : public ::testing::TestWithParam<RefusedIdCase> { };

TEST_P(RefusedServiceId, WithTheIdRulesMessage)
{
    auto service = ServiceIdentity::from_id(GetParam().id);
    ASSERT_FALSE(service);
    EXPECT_EQ(service.error(), GetParam().message);
}

// Sixty-five is one past the limit. The accented letter is two bytes outside ASCII, and the
// message quotes the id byte for byte as it was given.
INSTANTIATE_TEST_SUITE_P(Ids, RefusedServiceId,
    ::testing::Values(RefusedIdCase { "empty", "", "service id must be 1-64 characters" },
        RefusedIdCase { "sixty_five_characters", std::string(65, 'a'), "service id must be 1-64 characters" },
        RefusedIdCase { "dot_that_would_share_a_label", "a.b",
            "service id 'a.b' must contain only ASCII letters, numbers, dashes, or underscores" },
        RefusedIdCase { "blank", "Gmail Work",
            "service id 'Gmail Work' must contain only ASCII letters, numbers, dashes, or underscores" },
        RefusedIdCase { "accented_letter", "caf\xC3\xA9",
            "service id 'caf\xC3\xA9' must contain only ASCII letters, numbers, dashes, or underscores" },
        RefusedIdCase { "path_outside_the_root", "../etc",
            "service id '../etc' must contain only ASCII letters, numbers, dashes, or underscores" }),
    [](const ::testing::TestParamInfo<RefusedIdCase>& param) { return std::string(param.param.name); });

class NotAServiceLabel : public ::testing::TestWithParam<NamedId> { };

TEST_P(NotAServiceLabel, GivesNoIdentity) { EXPECT_FALSE(ServiceIdentity::from_label(GetParam().id)); }

// Having the prefix is not enough: the rest must pass the id rules too, so svc_a.b fails on its
// dot and the last case on its 65 characters.
INSTANTIATE_TEST_SUITE_P(Labels, NotAServiceLabel,
    ::testing::Values(NamedId { "shell_page", "main" }, NamedId { "empty", "" }, NamedId { "three_bytes", "svc" },
        NamedId { "prefix_alone", "svc_" }, NamedId { "upper_case_prefix", "SVC_a" },
        NamedId { "prefix_not_at_the_start", "xsvc_a" }, NamedId { "rest_not_a_valid_id", "svc_a.b" },
        NamedId { "rest_too_long", "svc_" + std::string(65, 'a') }),
    case_name);

// The id holds an underscore of its own. Cutting after the leading svc_ gives Work_1, whereas
// splitting at the last underscore would give 1.
TEST(ServiceIdentityFromLabel, TakesTheIdAfterThePrefix)
{
    auto service = ServiceIdentity::from_label("svc_Work_1");
    ASSERT_TRUE(service);
    EXPECT_EQ(service->id(), "Work_1");
    EXPECT_EQ(service->label(), "svc_Work_1");
}

TEST(ServiceIdentity, DifferentValidIdsShareNothing)
{
    // Ids that differ only in case, or in "-" against "_", are different services everywhere.
    for (auto [first, second] : { std::pair { "a-b", "a_b" }, std::pair { "Work", "work" } }) {
        auto one = ServiceIdentity::from_id(first);
        auto other = ServiceIdentity::from_id(second);
        ASSERT_TRUE(one && other);
        EXPECT_NE(one->label(), other->label()) << first << " " << second;
        EXPECT_NE(one->safe_id(), other->safe_id()) << first << " " << second;
        EXPECT_NE(one->store_identifier(), other->store_identifier()) << first << " " << second;
    }
}

using ServiceIdentityStorage = ServiceTest;

TEST_F(ServiceIdentityStorage, DataDirIsTheSafeIdInTheWebviewRoot)
{
    auto service = ServiceIdentity::from_id("Work_1");
    ASSERT_TRUE(service) << service.error();
    auto dir = service->data_dir(fake.paths());
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, root() / "Work_1");
    // Asking for the path must not create the folder; that is left to starting the service.
    EXPECT_FALSE(std::filesystem::exists(*dir));
}

} // namespace
} // namespace corvane::services
