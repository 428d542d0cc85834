/*
 * Describes the release record's JSON members to the generic record reader and turns the parsed
 * record into a Release for one platform. read_release parses the body, reads the top-level
 * members and validates the version. It then lets a matching platform entry replace the package's
 * url and signature. is_offered decides from the two versions alone whether the release is shown.
 */
#include "shell/updater/release_record.h"

namespace pelka::updater {

namespace {

// A text member that may also be null or absent (both read as "").
template <class R>
json::Field<R> optional_text(std::string_view key, std::string R::*m) {
    // Builds a field whose reader, writer and missing handler all go through the member pointer m.
    // Both null and absence clear the member, and any other value must be text or reading fails.
    json::Field<R> f;
    f.key = key;
    f.read = [m](R& r, const json::Value& v) -> Result<void> {
        if (v.is_null()) {
            (r.*m).clear();
            return ok();
        }
        auto t = json::read_text(v);
        if (!t) return t.take_error();
        r.*m = std::move(*t);
        return ok();
    };
    f.write = [m](const R& r) { return json::Value::string(r.*m); };
    f.on_missing = [m](R& r) { (r.*m).clear(); };
    return f;
}

}  // namespace

// The record description is built on the first call and kept. "platforms" is stored as raw JSON so
// read_release can look up one key without describing the others.
const json::Record<ReleaseRecord>& release_record() {
    static const json::Record<ReleaseRecord> r{
        "ReleaseRecord",
        {
            json::text_field<ReleaseRecord>("version", &ReleaseRecord::version, std::nullopt),
            optional_text<ReleaseRecord>("notes", &ReleaseRecord::notes),
            optional_text<ReleaseRecord>("pub_date", &ReleaseRecord::pub_date),
            optional_text<ReleaseRecord>("url", &ReleaseRecord::url),
            optional_text<ReleaseRecord>("signature", &ReleaseRecord::signature),
            json::value_field<ReleaseRecord>("platforms", &ReleaseRecord::platforms),
        }};
    return r;
}

const json::Record<PlatformEntry>& platform_entry_record() {
    static const json::Record<PlatformEntry> r{
        "PlatformEntry",
        {
            optional_text<PlatformEntry>("url", &PlatformEntry::url),
            optional_text<PlatformEntry>("signature", &PlatformEntry::signature),
        }};
    return r;
}

std::string platform_key(std::string_view arch) {
    return "linux-" + std::string(arch);
}

Result<Release> read_release(std::string_view body, std::string_view platform) {
    auto value = json::parse(body);
    // Parse errors and shape errors are both reported as Decode, carrying the reader's text.
    if (!value)
        return Error(ErrorKind::Decode, "the release record cannot be read: " + value.error().text);
    auto record = json::read_record(*value, release_record());
    if (!record)
        return Error(ErrorKind::Decode,
                     "the release record cannot be read: " + record.error().text);
    Release out;
    auto version = parse_semver(record->version);
    // A bad version returns parse_semver's own error, of kind Parse, unchanged.
    if (!version) return version.take_error();
    out.version = std::move(*version);
    out.notes = record->notes;
    out.pub_date = record->pub_date;
    out.url = record->url;
    out.signature = record->signature;
    // A platforms value that is not an object, null included, is ignored, and the top-level
    // package stands.
    if (record->platforms.type == json::Value::Type::Object) {
        if (const json::Value* entry = record->platforms.find(platform)) {
            auto e = json::read_record(*entry, platform_entry_record());
            if (!e) {
                return Error(ErrorKind::Decode, "the release record's platform " +
                                                    std::string(platform) +
                                                    " cannot be read: " + e.error().text);
            }
            // The platform's package comes whole from its entry, never half from the top.
            out.url = e->url;
            out.signature = e->signature;
        }
    }
    // An entry that lacks a url fails here even when the top level has one.
    if (out.url.empty()) return Error(ErrorKind::Decode, "the release record has no url");
    if (out.signature.empty())
        return Error(ErrorKind::Decode, "the release record has no signature");
    return out;
}

// For example, when 1.2.0 is running, 1.3.0 is offered but 1.3.0-beta.1 is not. When 1.3.0-alpha
// is running, both are offered, and an equal version never is.
bool is_offered(const SemVer& release, const SemVer& running) {
    if (compare_semver(release, running) <= 0) return false;
    return release.pre.empty() || !running.pre.empty();
}

}  // namespace pelka::updater
