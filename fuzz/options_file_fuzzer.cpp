// Fuzzes the options-file reader and the by-name setters.  The input is the
// text of an options file.  Each run
//  - reads it with ODX_load_param_file into a new context (result 0),
//  - saves that context, reads the saved file into a second context and
//    saves again: the two saved files must be equal,
//  - hands every line to the by-name setters (as text, and as an int or a
//    double when the value is one) and reads the option back,
//  - reads the file into a context with a problem loaded (hessopt and
//    gradopt must stay), and once more with an allocation failing.
#include <errno.h>
#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <math.h>

#include <set>
#include <string>

#include "core/memory.h"
#include "options/option_table.h"
#include "fuzz_support.h"

namespace {
// A private file in the temporary directory, made once per process.
std::string makeTempFile(const char *stem) {
  const char *dir = getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "XXXXXX";
  int fd = mkstemp(&path[0]);
  FUZZ_CHECK(fd >= 0, "cannot create %s", path.c_str());
  close(fd);
  return path;
}

struct TempFiles {
  std::string input = makeTempFile("odx_fuzz_in_");
  std::string savedA = makeTempFile("odx_fuzz_a_");
  std::string savedB = makeTempFile("odx_fuzz_b_");
  ~TempFiles() {
    unlink(input.c_str());
    unlink(savedA.c_str());
    unlink(savedB.c_str());
  }
};

const TempFiles &tempFiles() {
  static TempFiles files;
  return files;
}

void writeFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr, "cannot write %s", path.c_str());
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
}

std::string readFile(const std::string &path) {
  std::string text;
  FILE *file = fopen(path.c_str(), "rb");
  FUZZ_CHECK(file != nullptr, "cannot read %s", path.c_str());
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  fclose(file);
  return text;
}

// The names of the options a saved file sets: the first token of every
// line that is not a comment.
std::set<std::string> namesSetBy(const std::string &file) {
  std::set<std::string> names;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(at, end - at);
    size_t nameEnd = line.find(' ');
    if (!line.empty() && line[0] != '#') names.insert(line.substr(0, nameEnd));
    at = end + 1;
  }
  return names;
}

bool sameDouble(double a, double b) { return a == b || (a != a && b != b); }

// Every option that the saved file sets has the same value in both contexts.
void checkSameWrittenOptions(ODX_context *a, ODX_context *b, const std::set<std::string> &written) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (!row.hasField() || row.name == nullptr || written.count(row.name) == 0) continue;
    switch (row.type) {
      case OPTION_INT:
        FUZZ_CHECK(*optionInt(a, row) == *optionInt(b, row), "%s: %d read back as %d", row.name, *optionInt(a, row),
                   *optionInt(b, row));
        break;
      case OPTION_DOUBLE: {
        double x = *optionDouble(a, row), y = *optionDouble(b, row);
        FUZZ_CHECK(sameDouble(x, y), "%s: %.17g read back as %.17g", row.name, x, y);
        break;
      }
      case OPTION_STRING: {
        const char *x = *optionString(a, row), *y = *optionString(b, row);
        FUZZ_CHECK(x != nullptr && y != nullptr, "%s: set, but not after reading back", row.name);
        FUZZ_CHECK(strcmp(x, y) == 0, "%s: '%s' read back as '%s'", row.name, x, y);
        break;
      }
    }
  }
}

// Save, read back, save again: the options file must carry every value it
// writes, and the second file must equal the first.
void checkRoundTrip(ODX_context *ctx) {
  const TempFiles &files = tempFiles();
  FUZZ_CHECK(ODX_save_param_file(ctx, files.savedA.c_str()) == 0, "save failed");
  ODX_context *copy = newSilentContext();
  if (copy == nullptr) return;
  int rc = ODX_load_param_file(copy, files.savedA.c_str());
  FUZZ_CHECK(rc == 0, "reading a saved file returned %d", rc);
  FUZZ_CHECK(ODX_save_param_file(copy, files.savedB.c_str()) == 0, "second save failed");
  std::string first = readFile(files.savedA), second = readFile(files.savedB);
  checkSameWrittenOptions(ctx, copy, namesSetBy(first));
  freeSilentContext(copy);
  FUZZ_CHECK(first == second, "the saved options file does not read back the same");
}

bool parseInt(const std::string &text, int *value) {
  if (text.empty()) return false;
  char *end;
  errno = 0;
  long v = strtol(text.c_str(), &end, 0);
  if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = (int)v;
  return true;
}

bool parseDouble(const std::string &text, double *value) {
  if (text.empty()) return false;
  char *end;
  *value = strtod(text.c_str(), &end);
  return *end == '\0';
}

// One line through the by-name functions: name is its first token, the
// rest of the line (separators after the name skipped) its value.
void setLineByName(ODX_context *ctx, const std::string &line) {
  size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string::npos) return;
  size_t nameEnd = line.find_first_of(" \t\r", start);
  std::string name = line.substr(start, nameEnd == std::string::npos ? std::string::npos : nameEnd - start);
  std::string value;
  if (nameEnd != std::string::npos) {
    size_t valueStart = line.find_first_not_of(" \t\r", nameEnd);
    if (valueStart != std::string::npos) value = line.substr(valueStart);
  }
  const char *n = name.c_str();
  const bool tunerFile = strcasecmp(n, "tuner_optionsfile") == 0;

  int rc = ODX_set_char_param_by_name(ctx, n, value.empty() ? nullptr : value.c_str());
  FUZZ_CHECK(tunerFile || rc == 0 || rc == 1, "ODX_set_char_param_by_name(%s) returned %d", n, rc);

  int id;
  rc = ODX_get_param_id(ctx, n, &id);
  FUZZ_CHECK(rc == 0 || rc == ODX_RC_BAD_CONTEXT || rc == ODX_RC_BAD_PARAMINPUT, "ODX_get_param_id(%s): %d", n, rc);

  int intValue;
  if (parseInt(value, &intValue)) {
    rc = ODX_set_int_param_by_name(ctx, n, intValue);
    FUZZ_CHECK(tunerFile || rc == 0 || rc == 1, "ODX_set_int_param_by_name(%s) returned %d", n, rc);
    int got;
    if (rc == 0 && ODX_get_int_param_by_name(ctx, n, &got) == 0)
      FUZZ_CHECK(got == intValue, "%s set to %d reads %d", n, intValue, got);
  }
  double doubleValue;
  if (parseDouble(value, &doubleValue)) {
    rc = ODX_set_double_param_by_name(ctx, n, doubleValue);
    FUZZ_CHECK(rc == 0 || rc == ODX_RC_BAD_CONTEXT, "ODX_set_double_param_by_name(%s) returned %d", n, rc);
    double got;
    if (rc == 0) {
      FUZZ_CHECK(ODX_get_double_param_by_name(ctx, n, &got) == 0, "%s set but not readable", n);
      FUZZ_CHECK(sameDouble(got, doubleValue), "%s set to %g reads %g", n, doubleValue, got);
    }
  }
}

void setLinesByName(const uint8_t *data, size_t size) {
  ODX_context *ctx = newSilentContext();
  if (ctx == nullptr) return;
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    setLineByName(ctx, text.substr(at, end - at));
    at = end + 1;
  }
  freeSilentContext(ctx);
}

// A context with a one-variable problem loaded.
ODX_context *newLoadedContext() {
  ODX_context *ctx = newSilentContext();
  if (ctx == nullptr) return nullptr;
  int rc = ODX_init_problem(ctx, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                            nullptr, nullptr, nullptr, nullptr);
  FUZZ_CHECK(rc == 0, "loading the one-variable problem returned %d", rc);
  return ctx;
}

uint32_t hashBytes(const uint8_t *data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TempFiles &files = tempFiles();
  writeFile(files.input, data, size);
  const char *path = files.input.c_str();

  ODX_context *ctx = newSilentContext();
  if (ctx == nullptr) return 0;
  int rc = ODX_load_param_file(ctx, path);
  FUZZ_CHECK(rc == 0, "ODX_load_param_file returned %d", rc);
  checkRoundTrip(ctx);
  freeSilentContext(ctx);

  setLinesByName(data, size);

  if ((ctx = newLoadedContext()) != nullptr) {
    int hessopt, gradopt;
    ODX_get_int_param(ctx, ODX_PARAM_HESSOPT, &hessopt);
    ODX_get_int_param(ctx, ODX_PARAM_GRADOPT, &gradopt);
    rc = ODX_load_param_file(ctx, path);
    FUZZ_CHECK(rc == 0, "ODX_load_param_file after a load returned %d", rc);
    int hessoptAfter, gradoptAfter;
    ODX_get_int_param(ctx, ODX_PARAM_HESSOPT, &hessoptAfter);
    ODX_get_int_param(ctx, ODX_PARAM_GRADOPT, &gradoptAfter);
    FUZZ_CHECK(hessopt == hessoptAfter && gradopt == gradoptAfter, "hessopt or gradopt changed after the load");
    freeSilentContext(ctx);
  }

  // Storing a string option is the reader's allocation; let one of the
  // first few fail.
  if ((ctx = newSilentContext()) != nullptr) {
    setAllocationFailureCountdown(1 + hashBytes(data, size) % 8);
    rc = ODX_load_param_file(ctx, path);
    setAllocationFailureCountdown(0);
    FUZZ_CHECK(rc == 0 || rc == ODX_RC_OUT_OF_MEMORY, "ODX_load_param_file with an allocation failing: %d", rc);
    freeSilentContext(ctx);
  }
  return 0;
}
