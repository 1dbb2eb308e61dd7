// classes DataQualityAnalyzer, DataQualityMetrics and OutlierPattern.
#include <string>
#include <vector>

#include "module/classes.h"
#include "py/signals.h"
#include "py/values.h"
#include "quality/row_analysis.h"
#include "text/number_format.h"

namespace velloran::module {

using py::arg;
using py::CallArgs;
using py::check;
using py::Ref;

namespace {

// Empty native state: the analyser keeps nothing between analyze calls.
struct PyDataQualityAnalyzer {};

// Field order matters: analyze builds this by aggregate initialisation in exactly this order.
struct PyDataQualityMetrics {
  uint64_t total_records;
  uint64_t missing_values;
  uint64_t duplicate_records;
  uint64_t outlier_records;
  uint64_t inconsistent_records;
  uint64_t temporal_issues;
  double overall_quality_score;
};

// Empty native state; OutlierPattern only groups static methods.
struct PyOutlierPattern {};


// DataQualityMetrics ------------------------------------------------------

constexpr auto kMetricsNew =
    py::signature("DataQualityMetrics", "__new__", "total", "missing", "duplicates", "outliers",
                  "inconsistent", "temporal", "score");
// Each count goes through to_u64 and the score through to_f64; this constructor checks no relation
// between them, e.g. missing greater than total.
Ref metrics_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto a = py::bind(kMetricsNew, args, kwargs);
  // Value-initialised so no field is ever read uninitialised.
  PyDataQualityMetrics m{};
  m.total_records = arg("total", a[0], py::to_u64);
  m.missing_values = arg("missing", a[1], py::to_u64);
  m.duplicate_records = arg("duplicates", a[2], py::to_u64);
  m.outlier_records = arg("outliers", a[3], py::to_u64);
  m.inconsistent_records = arg("inconsistent", a[4], py::to_u64);
  m.temporal_issues = arg("temporal", a[5], py::to_u64);
  m.overall_quality_score = arg("score", a[6], py::to_f64);
  return py::new_instance<PyDataQualityMetrics>(type, m);
}

const PyDataQualityMetrics& metrics(PyObject* self) {
  return py::native<PyDataQualityMetrics>(self);
}

// The repr shows total, missing, duplicates, outliers and the score with two decimals;
// inconsistent and temporal counts are left out.
Ref metrics_repr(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyDataQualityMetrics>(self));
  const PyDataQualityMetrics& m = metrics(self);
  return py::new_str("DataQualityMetrics(total=" + std::to_string(m.total_records) +
                 ", missing=" + std::to_string(m.missing_values) +
                 ", duplicates=" + std::to_string(m.duplicate_records) +
                 ", outliers=" + std::to_string(m.outlier_records) +
                 ", score=" + text::format_fixed(m.overall_quality_score, 2) + ")");
}

// DataQualityAnalyzer -----------------------------------------------------

constexpr auto kAnalyzerNew = py::signature("DataQualityAnalyzer", "__new__");
constexpr auto kAnalyze = py::signature("DataQualityAnalyzer", "analyze", "data");

Ref analyzer_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The bound result is discarded; binding checks the call against the empty signature.
  py::bind(kAnalyzerNew, args, kwargs);
  return py::new_instance<PyDataQualityAnalyzer>(type);
}

// Reads one row from the dict's own storage. No Python code runs here (no
// overridden items()/__iter__ of a subclass), so the borrowed key and value
// texts stay valid until the row has been counted.
void read_row(PyObject* row, std::vector<quality::RowAnalyzer::Item>& items) {
  // Rows must be dicts; require_dict is checked before any entry is read.
  py::require_dict(row);
  // Cleared so items hold only this row's pairs.
  items.clear();
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  // PyDict_Next yields borrowed key and value references in the dict's insertion order.
  while (PyDict_Next(row, &pos, &key, &value)) {
    // Both key and value are read as str views into the dict's own objects, so the row dict must
    // stay unchanged until add_row has counted them.
    std::string_view k = py::to_str_view(key);
    items.emplace_back(k, py::to_str_view(value));
  }
}

// The signal handlers run when due between two rows, once the analyser
// holds nothing of the row read last: a handler may change the rows, the
// dicts or the sequence itself, which the iteration then reads as it finds
// them.
quality::Counts count_rows(PyObject* data) {
  // data must be a sequence, checked before anything is counted.
  py::require_sequence(data);
  quality::RowAnalyzer analyzer;
  // The hint only reserves capacity; iteration does not depend on it.
  analyzer.reserve(py::bounded_length_hint(data));
  std::vector<quality::RowAnalyzer::Item> items;
  py::SignalCheck signals;
  py::for_each_element(data, [&](PyObject* row) {
    read_row(row, items);
    analyzer.add_row(items);
    // Clearing before the signal check ensures no view into this row survives while a handler may
    // change or free it.
    items.clear();
    signals.check_when_due();
  });
  // Counts are read once every row has been added, so duplicates are judged across the whole
  // sequence.
  return analyzer.counts();
}

Ref analyze(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kAnalyze, call);
  // Shared borrow: the analyser is read-only and keeps no state from one call to the next.
  py::SharedBorrow borrow(py::borrow_flag<PyDataQualityAnalyzer>(self));
  // arg runs count_rows on the argument, so a conversion failure is reported against the data
  // parameter.
  const quality::Counts c = arg("data", a[0], count_rows);
  // Positional fields follow PyDataQualityMetrics order; inconsistent_records is always 0 here,
  // and the score is derived from the same counts.
  const PyDataQualityMetrics m{c.rows,     c.missing, c.duplicates, c.outliers,
                               /*inconsistent_records=*/0, c.temporal,
                               quality::quality_score(c)};
  // Metrics are built through data_quality_metrics_class(), not through the analyser's own type.
  return py::new_instance<PyDataQualityMetrics>(data_quality_metrics_class(), m);
}

Ref analyzer_repr(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyDataQualityAnalyzer>(self));
  return py::new_str("DataQualityAnalyzer()");
}

// OutlierPattern ----------------------------------------------------------

Ref statistical(PyObject*) { return py::new_str("statistical"); }
// Like statistical, each static method returns a new str equal to its own name.
Ref isolation_forest(PyObject*) { return py::new_str("isolation_forest"); }
Ref local_outlier_factor(PyObject*) { return py::new_str("local_outlier_factor"); }

}  // namespace

// The ClassDef is a function-local static, so it is built once, on the first call.
PyTypeObject* data_quality_analyzer_class() {
  static const py::ClassDef def{
      .name = "DataQualityAnalyzer",
      .constructor = py::constructor<analyzer_new>(kAnalyzerNew),
      .methods =
          {
              // Fixed text of the interface, `DataQualityDegradation` included.
              py::method<analyze>(
                  kAnalyze,
                  "Analyze row data (a list of string-keyed/string-valued dicts, the same\n"
                  "shape produced by `DataQualityDegradation`) and return real counts \u2014\n"
                  "missing/\"NULL\" markers, exact-duplicate rows, injected-outlier\n"
                  "markers, temporal-offset markers \u2014 plus a derived quality score. No\n"
                  "hardcoded values. `inconsistent_records` is always 0: detecting\n"
                  "logical inconsistency between semantically-related fields needs\n"
                  "domain knowledge this generic analyzer doesn't have, so it's left\n"
                  "honestly unimplemented rather than faked."),
          },
      .repr = &py::repr<analyzer_repr>,
  };
  return py::make_class<PyDataQualityAnalyzer>(def);
}

PyTypeObject* data_quality_metrics_class() {
  using M = PyDataQualityMetrics;
  static const py::ClassDef def{
      .name = "DataQualityMetrics",
      .constructor = py::constructor<metrics_new>(kMetricsNew),
      .properties =
          {
              {"total_records", py::getter_of<&M::total_records>},
              {"missing_values", py::getter_of<&M::missing_values>},
              {"duplicate_records", py::getter_of<&M::duplicate_records>},
              {"outlier_records", py::getter_of<&M::outlier_records>},
              {"inconsistent_records", py::getter_of<&M::inconsistent_records>},
              {"temporal_issues", py::getter_of<&M::temporal_issues>},
              {"overall_quality_score", py::getter_of<&M::overall_quality_score>},
          },
      .repr = &py::repr<metrics_repr>,
  };
  return py::make_class<PyDataQualityMetrics>(def);
}

// Built from an empty native struct; no instance is ever constructed.
PyTypeObject* outlier_pattern_class() {
  // No constructor and no instances: a namespace of method names.
  static const py::ClassDef def{
      .name = "OutlierPattern",
      .methods =
          {
              py::static_method<statistical>("statistical"),
              py::static_method<isolation_forest>("isolation_forest"),
              py::static_method<local_outlier_factor>("local_outlier_factor"),
          },
  };
  return py::make_class<PyOutlierPattern>(def);
}

}  // namespace velloran::module
