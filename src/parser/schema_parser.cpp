#include "parser/schema_parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

#include "schema/vocabulary.h"
#include "base/file_descriptor.h"
#include "base/status_macros.h"
#include "base/try_reserve.h"
#include "text/unicode.h"

namespace velloran::parser {

namespace {

Status add_entity(schema::Schema& out, const std::string& name, YamlEntity& entity) {
  out.add_entity(name);
  for (auto& [field_name, record] : entity.fields) {
    schema::Parsed<schema::FieldType> type = schema::parse_field_type(record.type);
    if (!type.value) return schema::unknown_field_type(record.type);
    schema::Field field{field_name, std::move(*type.value), record.nullable.value_or(false),
                        record.unique.value_or(false),
                        std::move(record.constraints).value_or(std::vector<std::string>{})};
    VL_RETURN_IF_ERROR(out.add_field(name, std::move(field)));
  }
  if (entity.primary_key) out.entities.find(name)->primary_key = std::move(entity.primary_key);
  return Status::Ok();
}

Status add_relationships(schema::Schema& out, std::vector<YamlRelationship>& list) {
  for (YamlRelationship& r : list) {
    schema::Parsed<schema::Cardinality> cardinality = schema::parse_cardinality(r.cardinality);
    if (!cardinality.value) return schema::unknown_cardinality(r.cardinality);
    out.relationships.push_back({std::move(r.from_entity), std::move(r.to_entity),
                                 std::move(r.from_field), std::move(r.to_field),
                                 *cardinality.value});
  }
  return Status::Ok();
}

Status add_constraints(schema::Schema& out, std::vector<YamlConstraint>& list) {
  for (YamlConstraint& c : list) {
    schema::Parsed<schema::ConstraintType> type = schema::parse_constraint_type(c.constraint_type);
    if (!type.value) return schema::unknown_constraint_type(c.constraint_type);
    out.constraints.push_back(
        {*type.value, std::move(c.entity), std::move(c.field), std::move(c.value)});
  }
  return Status::Ok();
}

// "{description} (os error {n})", the form every file error takes.
Error os_error(int err) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);
  return Error{std::string(text) + " (os error " + std::to_string(err) + ")"};
}

// Runs the system call `call` again while a signal interrupts it, as long as
// `may_continue` allows; when it does not, the call's failure stands with
// errno EINTR (whatever the callback did to errno).
template <class Call>
auto retry_interrupted(Call call, const ContinueAfterSignal& may_continue) {
  while (true) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    if (may_continue && !may_continue()) {
      errno = EINTR;
      return result;
    }
  }
}

// Reads to the end of the file into the room `out` has. When the buffer is
// full, a small probe read tells the end of the file from more data, so a
// file of exactly the reserved size is never copied into a larger buffer.
Status read_to_end(int fd, std::string& out, const ContinueAfterSignal& may_continue) {
  constexpr size_t kMinGrowth = 8192;
  auto read_some = [&](char* buf, size_t n) {
    return retry_interrupted([&] { return ::read(fd, buf, n); }, may_continue);
  };
  while (true) {
    size_t old = out.size();
    if (old == out.capacity()) {
      char probe[64];
      ssize_t got = read_some(probe, sizeof probe);
      if (got < 0) return os_error(errno);
      if (got == 0) return Status::Ok();
      out.reserve(old + std::max(old, kMinGrowth));
      out.append(probe, static_cast<size_t>(got));
      continue;
    }
    out.resize(out.capacity());
    ssize_t got = read_some(out.data() + old, out.size() - old);
    int err = errno;
    out.resize(old + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got < 0) return os_error(err);
    if (got == 0) return Status::Ok();
  }
}

}  // namespace

Result<schema::Schema> SchemaParser::from_parsed(YamlSchema document) {
  schema::Schema out;
  if (document.entities) {
    for (auto& [name, entity] : *document.entities) VL_RETURN_IF_ERROR(add_entity(out, name, entity));
  }
  if (document.relationships) VL_RETURN_IF_ERROR(add_relationships(out, *document.relationships));
  if (document.constraints) VL_RETURN_IF_ERROR(add_constraints(out, *document.constraints));
  VL_RETURN_IF_ERROR(out.validate_joined());
  return out;
}

Result<schema::Schema> read_schema_text(std::string_view text) {
  VL_ASSIGN_OR_RETURN(YamlSchema document, read_schema_document(text));
  return SchemaParser::from_parsed(std::move(document));
}

Result<std::string> read_text_file(const std::string& path,
                                   const ContinueAfterSignal& may_continue) {
  if (path.find('\0') != std::string::npos)
    return Error{"file name contained an unexpected NUL byte"};
  // Opening a FIFO blocks until a writer opens it, so it may be interrupted.
  FileDescriptor fd(
      retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }, may_continue));
  if (fd.get() < 0) return os_error(errno);
  std::string text;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    if (!try_reserve(text, static_cast<uint64_t>(st.st_size))) return Error{"out of memory"};
  }
  Status read = read_to_end(fd.get(), text, may_continue);
  if (!read.ok()) return std::move(read).error();
  if (!text::is_valid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
  return text;
}

Result<schema::Schema> read_schema_file(const std::string& path,
                                        const ContinueAfterSignal& may_continue) {
  VL_ASSIGN_OR_RETURN(std::string text, read_text_file(path, may_continue));
  return read_schema_text(text);
}

}  // namespace velloran::parser
