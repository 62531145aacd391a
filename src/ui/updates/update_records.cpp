#include "ui/updates/update_records.hpp"

#include <array>

namespace velkaro::ipc::json {

using ui::updates::UpdateOffer;
using ui::updates::UpdateSupport;

namespace {
constexpr std::array<std::string_view, 3> kSupportNames = {"supported", "updateRequired",
                                                           "withdrawn"};
}  // namespace

Result<UpdateSupport> Codec<UpdateSupport>::from_value(const Value& v) {
  if (v.kind() != Value::Kind::kString) return fail(invalid_type(Found::of(v), "UpdateSupport"));
  for (std::size_t i = 0; i < kSupportNames.size(); ++i) {
    if (v.as_string() == kSupportNames[i]) return static_cast<UpdateSupport>(i);
  }
  return fail(unknown_variant(v.as_string(), kSupportNames));
}

void Codec<UpdateSupport>::write(Writer& w, UpdateSupport support) {
  w.string(kSupportNames[static_cast<std::size_t>(support)]);
}

Result<UpdateOffer> Codec<UpdateOffer>::from_value(const Value& v) {
  if (v.kind() != Value::Kind::kArray) return fail(invalid_type(Found::of(v), "a sequence"));
  const auto& e = v.as_array();
  if (e.size() != 2) return fail(invalid_length_sequence(e.size(), 2));
  auto version = read_string(e[0]);
  if (!version) return std::unexpected(std::move(version.error()));
  auto notes = Codec<std::optional<std::string>>::from_value(e[1]);
  if (!notes) return std::unexpected(std::move(notes.error()));
  return UpdateOffer{std::move(*version), std::move(*notes)};
}

void Codec<UpdateOffer>::write(Writer& w, const UpdateOffer& offer) {
  w.begin_array();
  w.string(offer.version);
  Codec<std::optional<std::string>>::write(w, offer.notes);
  w.end_array();
}

}  // namespace velkaro::ipc::json

namespace velkaro::ui::updates {

std::string update_status_json(const UpdateStatus& status) {
  std::string out;
  ipc::json::Writer w(out);
  ipc::json::write_record(w, status);
  return out;
}

std::string update_policy_json(const UpdatePolicy& policy) {
  std::string out;
  ipc::json::Writer w(out);
  ipc::json::write_record(w, policy);
  return out;
}

}  // namespace velkaro::ui::updates
