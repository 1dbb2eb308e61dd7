// class Schema: building a schema model by calls.
#include "module/classes.h"
#include "py/values.h"
#include "py/signals.h"
#include "parser/schema_parser.h"
#include "schema/export.h"
#include "schema/vocabulary.h"

namespace velloran::module {

using py::arg;
using py::CallArgs;
using py::check;
using py::opt_arg;
using py::Ref;

namespace {

// Mutable access to the model; every caller takes the borrow flag first, exclusive for writes and
// shared for reads.
schema::Schema& model(PyObject* self) { return py::native<PySchema>(self).schema; }
py::BorrowFlag& flag(PyObject* self) { return py::borrow_flag<PySchema>(self); }


constexpr auto kNew = py::signature("Schema", "__new__");
constexpr auto kFromYaml = py::signature("Schema", "from_yaml", "path");
constexpr auto kFromYamlStr = py::signature("Schema", "from_yaml_str", "yaml");
constexpr auto kAddEntity = py::signature("Schema", "add_entity", "name");
constexpr auto kAddField =
    py::signature("Schema", "add_field", "entity", "name", "field_type",
                  py::Param{"nullable", "False"}, py::Param{"unique", "False"},
                  py::Param{"constraints", "None"});
constexpr auto kAddRelationship = py::signature("Schema", "add_relationship", "from_entity",
                                                "to_entity", "from_field", "to_field",
                                                "cardinality");
constexpr auto kAddConstraint = py::signature("Schema", "add_constraint", "constraint_type",
                                              "entity", "value", py::Param{"field", "None"});

// A new Schema starts as a default-constructed, empty model.
Ref schema_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  py::bind(kNew, args, kwargs);
  return py::new_instance<PySchema>(type);
}

// A parse failure becomes a ValueError carrying the parser's error; success moves the parsed model
// into a new Schema.
Ref wrap(Result<schema::Schema> parsed) {
  if (!parsed) py::raise_value_error(std::move(parsed).error());
  return py::new_instance_of<PySchema>(PySchema{std::move(parsed).value()});
}

Ref from_yaml(PyObject*, const CallArgs& call) {
  auto a = py::bind(kFromYaml, call);
  std::string path = arg("path", a[0], py::to_str);
  // As the interpreter's own file reading does: a signal that interrupts
  // opening or reading runs the handlers, and one that raises ends the call
  // with its exception.
  py::SignalCheck signals;
  Result<schema::Schema> parsed =
      parser::read_schema_file(path, [&signals] { return signals.may_continue(); });
  // Checked after reading ends, so an exception raised by a handler replaces both a parse result
  // and a parse error.
  signals.throw_if_raised();
  return wrap(std::move(parsed));
}

Ref from_yaml_str(PyObject*, const CallArgs& call) {
  auto a = py::bind(kFromYamlStr, call);
  // The view points into the argument's text, which outlives the parse; nothing is copied before
  // parsing.
  std::string_view yaml = arg("yaml", a[0], py::to_str_view);
  return wrap(parser::read_schema_text(yaml));
}

Ref to_json(PyObject* self) {
  // Shared borrow: serialising only reads the model.
  py::SharedBorrow borrow(flag(self));
  return py::new_str(schema::to_json_text(model(self)));
}

Ref to_yaml(PyObject* self) {
  py::SharedBorrow borrow(flag(self));
  Result<std::string> text = schema::to_yaml_text(model(self));
  // Unlike to_json, YAML output can fail, and its error becomes a ValueError.
  if (!text) py::raise_value_error(std::move(text).error());
  return py::new_str(text.value());
}

Ref add_entity(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kAddEntity, call);
  // Exclusive borrow from here on, held across the conversions and the change to the model.
  py::ExclusiveBorrow borrow(flag(self));
  std::string name = arg("name", a[0], py::to_str);
  // The name goes to the model as given; this method returns None and raises nothing of its own.
  model(self).add_entity(name);
  return py::none();
}

Ref add_field(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kAddField, call);
  py::ExclusiveBorrow borrow(flag(self));
  std::string entity = arg("entity", a[0], py::to_str);
  std::string name = arg("name", a[1], py::to_str);
  std::string type_text = arg("field_type", a[2], py::to_str);
  // nullable and unique are false when omitted.
  bool nullable = a[3] ? arg("nullable", a[3], py::to_bool) : false;
  bool unique = a[4] ? arg("unique", a[4], py::to_bool) : false;
  // constraints may be omitted or None, either of which yields an empty list below.
  auto constraints = opt_arg("constraints", a[5], py::to_str_list);

  // The type is parsed after every argument is converted, so an argument conversion error is
  // reported before an unknown type; the error names the lowered text.
  auto type = schema::parse_field_type(type_text);
  if (!type.value) py::raise_value_error(schema::unknown_field_type(type.lowered));
  schema::Field field{std::move(name), std::move(*type.value), nullable, unique,
                      constraints ? std::move(*constraints) : std::vector<std::string>{}};
  // The model may refuse the field; its Status error becomes a ValueError and the model is not
  // given the field.
  Status st = model(self).add_field(entity, std::move(field));
  if (!st) py::raise_value_error(std::move(st).error());
  return py::none();
}

Ref add_relationship(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kAddRelationship, call);
  py::ExclusiveBorrow borrow(flag(self));
  std::string from_entity = arg("from_entity", a[0], py::to_str);
  std::string to_entity = arg("to_entity", a[1], py::to_str);
  std::string from_field = arg("from_field", a[2], py::to_str);
  std::string to_field = arg("to_field", a[3], py::to_str);
  std::string cardinality = arg("cardinality", a[4], py::to_str);

  // Only the cardinality is validated in this method; the entity and field names are appended as
  // given.
  auto c = schema::parse_cardinality(cardinality);
  if (!c.value) py::raise_value_error(schema::unknown_cardinality(c.lowered));
  model(self).relationships.push_back(schema::Relationship{
      std::move(from_entity), std::move(to_entity), std::move(from_field), std::move(to_field),
      *c.value});
  return py::none();
}

Ref add_constraint(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kAddConstraint, call);
  py::ExclusiveBorrow borrow(flag(self));
  std::string type_text = arg("constraint_type", a[0], py::to_str);
  std::string entity = arg("entity", a[1], py::to_str);
  std::string value = arg("value", a[2], py::to_str);
  // An omitted field or None gives an empty optional, stored as is in the constraint.
  std::optional<std::string> field = opt_arg("field", a[3], py::to_str);

  auto t = schema::parse_constraint_type(type_text);
  if (!t.value) py::raise_value_error(schema::unknown_constraint_type(t.lowered));
  model(self).constraints.push_back(
      schema::Constraint{*t.value, std::move(entity), std::move(field), std::move(value)});
  return py::none();
}

Ref entity_names(PyObject* self) {
  py::SharedBorrow borrow(flag(self));
  const auto& entities = model(self).entities;
  // The list is sized up front and filled in the iteration order of the entities container.
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(entities.size())));
  Py_ssize_t i = 0;
  for (const auto& [name, entity] : entities) {
    // The list takes over each name's reference.
    PyList_SetItem(list.get(), i++, py::new_str(name).release());
  }
  return list;
}

}  // namespace

// The ClassDef is a function-local static, so it is built once; from_yaml and from_yaml_str are
// static and return new Schema objects.
PyTypeObject* schema_class() {
  static const py::ClassDef def{
      .name = "Schema",
      .constructor = py::constructor<schema_new>(kNew),
      .methods =
          {
              py::static_method<from_yaml>(kFromYaml,
                                           "Parse a schema from a YAML file on disk "
                                           "(entities/fields/relationships/constraints)."),
              py::static_method<from_yaml_str>(kFromYamlStr, "Parse a schema from a YAML string."),
              py::method<add_entity>(kAddEntity),
              py::method<add_field>(kAddField),
              py::method<add_relationship>(kAddRelationship),
              py::method<add_constraint>(kAddConstraint),
              py::method<entity_names>("entity_names"),
              py::method<to_yaml>("to_yaml"),
              py::method<to_json>("to_json"),
          },
  };
  return py::make_class<PySchema>(def);
}

}  // namespace velloran::module
