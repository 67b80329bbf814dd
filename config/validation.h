#pragma once

#include "base/result.h"
#include "config/records.h"
#include "url/url.h"

#include <string_view>

namespace corvane::config {

// Refuses a configuration that breaks a structural rule (no workspace or service, a bad or
// repeated id, a service in an absent workspace, an address that is not an absolute http or
// https URL or that holds a user name or password) with one message naming the first problem; otherwise normalises it
// in place: idle times clamped to 5..3600 seconds, the warm limit capped at 3, active ids that name nothing replaced by
// the first workspace's and service's ids, cloud sync forced off and metadata-only. On failure the record may be partly
// normalised and is to be discarded. One pass with hash sets, so the cost per service does not grow with the list.
// Pure; any thread.
Result<> validate_config(AppConfig& config);

// An id is 1 to 64 ASCII letters, digits, dashes or underscores. `kind` is "workspace" or
// "service" and starts the message.
Result<> validate_id(std::string_view kind, std::string_view id);

// The address parsed as an absolute URL, admitted only with the scheme http or https and with
// no user name or password in it. The caller keeps the address as written; the parsed form is
// for checks and for opening it. A message never repeats a user name or password: it shows
// "***" in their place, also for text that does not parse.
Result<url::Url> validated_url(std::string_view url);

} // namespace corvane::config
