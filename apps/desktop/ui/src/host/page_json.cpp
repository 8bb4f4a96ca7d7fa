#include "host/page_json.hpp"

#include <cstring>
#include <vector>

namespace zuvo::desktop_ui::host {
namespace {

using Json = nlohmann::json;

// Builds the value itself so that it can see each object's keys as they come:
// nlohmann's own builder silently keeps the last of two equal members.
class StrictSax {
 public:
  explicit StrictSax(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail(PageJsonError::Syntax); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    Json& object = *stack_.back();
    if (object.contains(k)) return fail(PageJsonError::DuplicateMember);
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (!error_) error_ = PageJsonError::Syntax;
    return false;
  }

  std::optional<PageJsonError> error() const { return error_; }

 private:
  bool fail(PageJsonError e) {
    error_ = e;
    return false;
  }
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (stack_.size() >= kPageJsonMaxDepth) return fail(PageJsonError::TooDeep);
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string key_;
  std::optional<PageJsonError> error_;
};

}  // namespace

core::Result<nlohmann::json, PageJsonError> read_page_json(std::string_view text) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    return core::err(PageJsonError::ByteOrderMark);
  }
  // nlohmann's reader takes a NUL byte for the end of the text and would accept
  // whatever follows it.
  if (text.find('\0') != std::string_view::npos) return core::err(PageJsonError::NulByte);
  Json root;
  StrictSax sax(root);
  // strict = true: anything but white space after the value is an error.
  const bool ok =
      Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                      /*strict=*/true);
  if (!ok || sax.error()) return core::err(sax.error().value_or(PageJsonError::Syntax));
  return root;
}

}  // namespace zuvo::desktop_ui::host
