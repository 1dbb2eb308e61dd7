// class WorldGenerator: generation, private generation and streaming over a
// private copy of a schema.
#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "generator/run_driver.h"
#include "generator/streaming.h"
#include "module/classes.h"
#include "module/json_to_py.h"
#include "privacy/private_generation.h"
#include "py/gc_pause.h"
#include "py/recursion.h"
#include "py/signals.h"
#include "py/values.h"

namespace velloran::module {

using py::arg;
using py::CallArgs;
using py::check;
using py::Ref;

namespace {

const generator::WorldGenerator& engine(PyObject* self) {
  return py::native<PyWorldGenerator>(self).generator;
}
py::BorrowFlag& flag(PyObject* self) { return py::borrow_flag<PyWorldGenerator>(self); }

using py::new_f64;
using py::new_str;
using py::new_u64;

void set_item(PyObject* dict, const char* key, Ref value) {
  if (PyDict_SetItemString(dict, key, value.get()) < 0) py::throw_pending();
}

// num_records and seed, the first two parameters of every generate method,
// converted in that order.
struct RunArgs {
  uint64_t num_records;
  uint64_t seed;
};
template <size_t N>
RunArgs run_args(const py::Args<N>& a) {
  uint64_t num_records = arg("num_records", a[0], py::to_u64);
  uint64_t seed = arg("seed", a[1], py::to_u64);
  return RunArgs{num_records, seed};
}

constexpr auto kNew = py::signature("WorldGenerator", "__new__", "schema");
constexpr auto kGenerate = py::signature("WorldGenerator", "generate", "num_records", "seed");
constexpr auto kGeneratePrivate = py::signature("WorldGenerator", "generate_private", "num_records",
                                                "seed", "budget", "epsilon_to_spend");
constexpr auto kGenerateStreaming = py::signature("WorldGenerator", "generate_streaming",
                                                  "num_records", "seed", "chunk_size", "on_chunk");

Ref generator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto a = py::bind(kNew, args, kwargs);
  PySchema& source = arg("schema", a[0], [](PyObject* o) -> PySchema& {
    return py::to_instance<PySchema>(o, "Schema");
  });
  py::SharedBorrow borrow(py::borrow_flag<PySchema>(a[0]));
  return py::new_instance<PyWorldGenerator>(
      type, PyWorldGenerator{generator::WorldGenerator(source.schema.clone())});
}

// Converts the world's rows entity by entity in generation order, parents
// before children, each native row freed as soon as its dict exists (while
// its memory is still in cache). The signal handlers run when due between
// two rows.
Ref entities_dict(generator::GeneratedWorld& world, py::SignalCheck& signals) {
  Ref entities = check(PyDict_New());
  for (const std::string& name : world.order) {
    generator::RowList& rows = world.entities.at(name);
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    py::hide_unfilled_list(list.get());
    RowConverter converter;
    for (size_t i = 0; i < rows.size(); ++i) {
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), converter.convert(rows[i]).release());
      rows[i] = JsonValue();
      py::run_python([&] { signals.check_when_due(); }, entities, list, converter);
    }
    py::show_filled_list(list.get());
    generator::RowList().swap(rows);
    Ref key = new_str(name);
    if (PyDict_SetItem(entities.get(), key.get(), list.get()) < 0) py::throw_pending();
  }
  return entities;
}

// Builds the "entities" dict of a run as its rows are made: each row becomes
// its dict at once, so no native row is kept, and entities appear in the
// order they were generated. Python failures propagate as py::PythonError.
class EntitiesSink : public generator::RowSink {
 public:
  EntitiesSink() : entities_(check(PyDict_New())) {}

  Status begin_entity(const std::string& entity, uint64_t rows) override {
    if (Status count = generator::check_row_count(rows, entity); !count.ok()) return count;
    list_ = Ref::steal(PyList_New(static_cast<Py_ssize_t>(rows)));
    if (!list_) {
      // As a native run refuses the room it cannot reserve.
      if (!PyErr_ExceptionMatches(PyExc_MemoryError)) py::throw_pending();
      PyErr_Clear();
      return generator::cannot_hold_rows(rows, entity);
    }
    py::hide_unfilled_list(list_.get());  // signal handlers run while it is filled
    key_ = new_str(entity);
    converter_ = RowConverter();
    next_ = 0;
    return Status::Ok();
  }
  Status accept(JsonObject& row) override {
    Ref dict = converter_.convert_same_layout(row);
    PyList_SetItem(list_.get(), next_++, dict.release());
    return Status::Ok();
  }
  Status end_entity() override {
    py::show_filled_list(list_.get());
    if (PyDict_SetItem(entities_.get(), key_.get(), list_.get()) < 0) py::throw_pending();
    list_ = Ref();
    return Status::Ok();
  }
  Ref take() { return std::move(entities_); }
  // Lets go of every reference unreleased, for a thread the interpreter
  // ends at exit (py/errors.h).
  void release() {
    (void)entities_.release();
    (void)key_.release();
    (void)list_.release();
    converter_.release();
  }

 private:
  Ref entities_;
  Ref key_;
  Ref list_;
  Py_ssize_t next_ = 0;
  RowConverter converter_;
};

// Gives the memory a large run freed back to the system now, rather than
// leaving it with the allocator for whatever the process does next.
void release_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

Ref metadata_dict(uint64_t seed, uint64_t record_count, uint64_t generation_time_ms) {
  Ref d = check(PyDict_New());
  set_item(d.get(), "seed", new_u64(seed));
  set_item(d.get(), "record_count", new_u64(record_count));
  set_item(d.get(), "generation_time_ms", new_u64(generation_time_ms));
  return d;
}

Ref quality_dict(const generator::QualityReport& q) {
  Ref d = check(PyDict_New());
  set_item(d.get(), "fidelity_score", new_f64(q.fidelity_score));
  set_item(d.get(), "total_checks", new_u64(q.total_checks));
  set_item(d.get(), "null_violations", new_u64(q.null_violations));
  set_item(d.get(), "uniqueness_violations", new_u64(q.uniqueness_violations));
  set_item(d.get(), "constraint_violations", new_u64(q.constraint_violations));
  return d;
}

Ref privacy_dict(const privacy::PrivacyReport& r, double remaining) {
  Ref fields = check(PyList_New(static_cast<Py_ssize_t>(r.fields_privatized.size())));
  for (size_t i = 0; i < r.fields_privatized.size(); ++i)
    PyList_SetItem(fields.get(), static_cast<Py_ssize_t>(i),
                   new_str(r.fields_privatized[i]).release());
  Ref d = check(PyDict_New());
  set_item(d.get(), "epsilon_spent", new_f64(r.epsilon_spent));
  set_item(d.get(), "delta_spent", new_f64(r.delta_spent));
  set_item(d.get(), "fields_privatized", fields);
  set_item(d.get(), "values_perturbed", new_u64(r.values_perturbed));
  set_item(d.get(), "budget_remaining_epsilon", new_f64(remaining));
  return d;
}

// {"entities", "metadata", "quality"}: the layout every generate call shares.
Ref result_dict(Ref entities, Ref metadata, const generator::QualityReport& quality) {
  Ref q = quality_dict(quality);
  Ref top = check(PyDict_New());
  set_item(top.get(), "entities", entities);
  set_item(top.get(), "metadata", metadata);
  set_item(top.get(), "quality", q);
  return top;
}

// The run's poll for a caller that holds the lock: the signal handlers.
// Their exception stays pending for signals.throw_if_raised().
generator::RunPoll run_handlers(py::SignalCheck& signals) {
  return [&signals] {
    return signals.may_continue() ? Status::Ok() : Status(Error{"stopped by a signal handler"});
  };
}

Ref generate(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kGenerate, call);
  py::SharedBorrow borrow(flag(self));
  auto [num_records, seed] = run_args(a);

  Ref top;
  {
    py::GcPause pause;
    EntitiesSink sink;
    py::SignalCheck signals(&pause);
    const generator::RunOptions options{
        .num_records = num_records,
        .seed = seed,
        .count_quality = true,
        .sink_time_counts = false,  // the dicts are this call's work, not generation
        .poll = run_handlers(signals)};
    // The handlers are Python code, in which the interpreter may end the
    // thread at exit.
    auto run = py::run_python(
        [&] { return generator::run_generation(engine(self).schema(), options, sink); }, sink,
        pause);
    signals.throw_if_raised();
    if (!run) py::raise_value_error(std::move(run).error());
    Ref metadata = metadata_dict(seed, run->record_count, run->generation_time_ms);
    top = result_dict(sink.take(), std::move(metadata), run->quality);
  }
  release_freed_memory();
  return top;
}

Ref generate_private(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kGeneratePrivate, call);
  py::SharedBorrow borrow(flag(self));
  auto [num_records, seed] = run_args(a);
  PyPrivacyBudget& budget = arg("budget", a[2], [](PyObject* o) -> PyPrivacyBudget& {
    return py::to_instance<PyPrivacyBudget>(o, "PrivacyBudget");
  });
  py::ExclusiveBorrow budget_borrow(py::borrow_flag<PyPrivacyBudget>(a[2]));
  double epsilon = arg("epsilon_to_spend", a[3], py::to_f64);

  // Interrupted while the rows are made, the call has charged nothing; from
  // the charge on, whatever ends the call leaves the budget charged.
  py::SignalCheck signals;
  auto run = privacy::generate_private(engine(self), num_records, seed, budget.budget, epsilon,
                                       run_handlers(signals));
  signals.throw_if_raised();
  if (!run) py::raise_value_error(std::move(run).error());
  generator::GeneratedWorld& world = run->world;
  Ref top;
  {
    py::GcPause pause;
    py::SignalCheck building(&pause);
    Ref entities = py::run_python([&] { return entities_dict(world, building); }, pause);
    Ref metadata = metadata_dict(world.seed, world.record_count, world.generation_time_ms);
    top = result_dict(std::move(entities), std::move(metadata), run->quality);
    set_item(top.get(), "privacy", privacy_dict(run->privacy, budget.budget.remaining_epsilon()));
  }
  run = Error{};  // the perturbed native rows, freed before their memory is given back
  release_freed_memory();
  return top;
}

// The arguments of one on_chunk call: the entity's name and the rows as a
// list of dicts. A failure to make them (memory exhausted) is the run's
// Error, in the text an exception of the callback would give; nothing made
// survives it.
Status chunk_arguments(const std::string& entity, const generator::RowList& rows, Ref& name,
                       Ref& list) {
  try {
    // Only while building: the callback runs with the collector as it was.
    // Nothing here runs Python code, so the interpreter cannot end the
    // thread before the callback is called.
    py::GcPause pause;
    RowConverter converter;
    list = converter.convert_list(rows);
    name = new_str(entity);
    return Status::Ok();
  } catch (const py::PythonError&) {
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  }
  list.reset();  // first: its memory may be what the text needs
  return Error{py::take_pending_as_text()};
}

// The signal handlers run with the lock held in a streaming run: a
// handler's exception becomes the Error that ends the run, as an exception
// of the callback would.
Status handlers_as_status() {
  if (py::run_signal_handlers()) return Status::Ok();
  return Error{py::take_pending_as_text()};
}

// The stack a streaming run holds below its callback, from the method's
// entry to the call (about 2 KB), in units of the interpreter's count of
// recursion for C code (a few hundred bytes each, as its limits assume).
constexpr int kStreamingRecursionUnits = 6;

// Hands one chunk to the Python callback, one level deeper in the
// interpreter's count of recursion (the callback may stream again). The
// signal handlers run first: a callback that is no Python function
// (dict.__setitem__, say) never runs them. A handler's exception, a failure
// to convert the rows and an exception of the callback (RecursionError at
// the limit among them) each become the Error that ends the run
// ("Qualname: message"); the chunks handed over before stay handed over.
Status deliver_chunk(py::ReleasedThread thread, PyObject* on_chunk, const std::string& entity,
                     const generator::RowList& rows) {
  py::GilAcquire gil(thread);
  py::RecursionLevel level(kStreamingRecursionUnits);
  Ref list;
  Ref name;
  try {
    if (!level.entered()) return Error{py::take_pending_as_text()};
    if (Status handlers = handlers_as_status(); !handlers.ok()) return handlers;
    if (Status made = chunk_arguments(entity, rows, name, list); !made.ok()) return made;
    Ref result =
        Ref::steal(PyObject_CallFunctionObjArgs(on_chunk, name.get(), list.get(), nullptr));
    Status status = result ? Status::Ok() : Status(Error{py::take_pending_as_text()});
    // Dropped here, not by destructors: the callback may have returned or
    // left in the list objects whose finalisers run Python code.
    result.reset();
    list.reset();
    name.reset();
    return status;
  } catch (const abi::__forced_unwind&) {
    // The interpreter ended this thread at exit in Python code run from here.
    gil.abandon();
    level.release();
    (void)list.release();
    (void)name.release();
    throw;
  }
}

// The signal handlers, asked now and then by a streaming run, which makes
// its rows without the lock: the lock is taken back briefly to ask.
Status handlers_between_rows(py::ReleasedThread thread) {
  py::GilAcquire gil(thread);
  try {
    return handlers_as_status();
  } catch (const abi::__forced_unwind&) {
    gil.abandon();
    throw;
  }
}

Ref generate_streaming(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kGenerateStreaming, call);
  py::SharedBorrow borrow(flag(self));
  const RunArgs run = run_args(a);
  uint64_t chunk_size = arg("chunk_size", a[2], py::to_u64);
  Ref on_chunk = Ref::borrow(a[3]);

  const schema::Schema& schema = engine(self).schema();
  // Only the main thread has handlers to run; elsewhere the run never needs
  // the lock between chunks.
  const bool ask_handlers = py::thread_runs_signal_handlers();
  Result<generator::StreamTotals> totals = py::without_gil(
      [&](py::ReleasedThread thread) {
        generator::ChunkSink sink = [&](const std::string& entity,
                                        const generator::RowList& rows) {
          return deliver_chunk(thread, on_chunk.get(), entity, rows);
        };
        generator::RunPoll handlers;
        if (ask_handlers) handlers = [thread] { return handlers_between_rows(thread); };
        return generator::generate_streaming(schema, run.num_records, run.seed, chunk_size, sink,
                                             handlers);
      },
      [&] { (void)on_chunk.release(); });
  if (!totals.ok()) py::raise_value_error(std::move(totals).error());
  // The same three keys, in the same order, as a result's "metadata".
  return metadata_dict(run.seed, totals.value().record_count,
                       totals.value().generation_time_ms);
}

}  // namespace

PyTypeObject* world_generator_class() {
  static const py::ClassDef def{
      .name = "WorldGenerator",
      .constructor = py::constructor<generator_new>(kNew),
      .methods =
          {
              // Fixed text of the interface, the remark on stubs included.
              py::method<generate>(
                  kGenerate,
                  "Generate `num_records` rows per entity and return a dict:\n"
                  "{\"entities\": {entity_name: [row_dict, ...]}, \"metadata\": {...}, \"quality\": {...}}\n"
                  "\n"
                  "`quality.fidelity_score` and `quality.constraint_violations` are computed for\n"
                  "real against the schema (nullability, uniqueness, range/length/pattern\n"
                  "constraints) \xE2\x80\x94 not hardcoded stubs."),
              py::method<generate_private>(
                  kGeneratePrivate,
                  "Generate rows, then add Laplace-mechanism differential-privacy noise to\n"
                  "every Int/Float field, spending `epsilon_to_spend` from `budget`.\n"
                  "Returns the same shape as `generate()` plus a `\"privacy\"` dict:\n"
                  "`{\"epsilon_spent\", \"delta_spent\", \"fields_privatized\", \"values_perturbed\",\n"
                  "\"budget_remaining_epsilon\"}`. Raises if `budget` doesn't have\n"
                  "`epsilon_to_spend` left, or if the schema has no Int/Float fields to\n"
                  "privatize."),
              py::method<generate_streaming>(
                  kGenerateStreaming,
                  "Generate rows in `chunk_size`-sized batches, calling `on_chunk(entity_name,\n"
                  "rows: list[dict])` for each batch instead of building one big in-memory\n"
                  "result. Entities that are a foreign-key source for another entity are\n"
                  "still fully retained in memory internally (required for correct FK\n"
                  "sampling) -- everything else streams with peak memory bounded by\n"
                  "`chunk_size`, not `num_records`. Returns a metadata dict (seed,\n"
                  "record_count, generation_time_ms) once every entity has been streamed."),
          },
  };
  return py::make_class<PyWorldGenerator>(def);
}

}  // namespace velloran::module
