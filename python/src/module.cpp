// SPDX-License-Identifier: Apache-2.0
// The compiled half of the tinctora package: a conversion set up from
// command-line arguments, its apply, and one file's conversion. The package
// (tinctora/__init__.py) turns keywords into those arguments and failures
// into its exceptions.
#include <unistd.h>

#include <mutex>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "apply.h"
#include "one_file.h"
#include "setup.h"
#include "worker_pool.h"

namespace py = pybind11;

namespace {

// The module's threads, shared by every conversion of the process as the
// program's run shares its pool: the calling thread is one of the
// processors, so the pool has one thread fewer. Made on first use, so a
// process that only imports the module starts none. A child made by fork
// (multiprocessing's default) has none of its parent's threads, so it makes
// its own pool; the pools are never ended, since the parent's cannot be
// (its threads are not there to join) and at exit idle threads need no
// ending.
WorkerPool* moduleWorkers() {
  static std::mutex mutex;
  static WorkerPool* workers = nullptr;
  static pid_t owner = 0;
  std::lock_guard lock(mutex);
  if (!workers || owner != getpid()) {
    workers = new WorkerPool(usableCpus() - 1);
    owner = getpid();
  }
  return workers;
}

py::tuple convertFileBinding(const ConversionSetup& setup, const std::vector<std::string>& arguments,
                             const std::optional<std::string>& output) {
  OneFileResult result;
  {
    py::gil_scoped_release unlocked;
    result = convertOneFile(setup, arguments, output, moduleWorkers());
  }
  static const char* const statuses[] = {"converted", "damaged", "skipped", "fatal"};
  return py::make_tuple(statuses[static_cast<int>(result.status)], result.output, result.messages, result.problem,
                        result.warnings);
}

}  // namespace

PYBIND11_MODULE(_tinctora, m) {
  m.doc() = "The compiled engine of the tinctora package; use the package's names instead.";
  m.attr("__version__") = TINCTORA_PROJECT_VERSION;

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const SetupFault& fault) {
      py::object type = py::module_::import("tinctora").attr("SetupError");
      PyErr_SetString(type.ptr(), fault.what());
    }
  });

  py::class_<ConversionSetup>(m, "Setup", "A conversion set up from tinctora's command-line options.")
      .def(py::init<std::vector<std::string>>(), py::arg("arguments"))
      .def_property_readonly("arguments", &ConversionSetup::arguments)
      .def_property_readonly("warnings", &ConversionSetup::warnings)
      .def_property_readonly("messages", &ConversionSetup::messages)
      .def(
          "apply",
          [](const ConversionSetup& setup, const py::array& picture, const py::object& out) {
            return applyConversion(setup, moduleWorkers(), picture, out);
          },
          py::arg("picture"), py::arg("out") = py::none());

  m.def("convert_file", &convertFileBinding, py::arg("setup"), py::arg("arguments"), py::arg("output"),
        "(status, output, messages, problem, warnings) of one file's conversion.");
}
