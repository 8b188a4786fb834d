// A PHP command line on the embed SAPI (libphp8.2-embed), for running .phpt tests under ASan.
//
// The PHP CLI opens extensions with RTLD_DEEPBIND, which the sanitizer runtime refuses. This host
// opens the extensions named by "-d extension=<path>" itself, without that flag, and hands
// their module entries to PHP at start-up (in the order given), so the sanitized modules and the
// libraries they link run under ASan inside a real PHP engine. It understands the part of php's
// command line that run-tests.php uses:
//   -n -q -H -e            accepted (no php.ini is ever read)
//   -c <path>              accepted and ignored
//   -d name[=value]        an INI setting; extension=<path> loads that module
//   -f <file> | <file>     the script; what follows goes to $argv
//   -r <code>              code to run instead of a script
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <sapi/embed/php_embed.h>
}

namespace {

struct Options {
  std::string ini = "display_errors=1\n";
  std::vector<std::string> modules;
  std::string script;
  std::string code;
  bool haveCode = false;
  std::vector<std::string> args;
};

// The extensions, registered in order after PHP's own internal ones, as built-in extensions are:
// PHP's start-up then starts them all.
std::vector<zend_module_entry*> gModules;
int (*gRegisterInternal)() = nullptr;

int registerExtensions() {
  if (gRegisterInternal() != SUCCESS) return FAILURE;
  for (zend_module_entry* module : gModules) {
    if (zend_register_internal_module(module) == nullptr) return FAILURE;
  }
  return SUCCESS;
}
std::string gIniEntries;

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr, "php-embed-host: %s\n", message);
  std::exit(2);
}

void addIni(Options& options, const std::string& setting) {
  const auto eq = setting.find('=');
  const std::string name = setting.substr(0, eq);
  const std::string value = eq == std::string::npos ? "1" : setting.substr(eq + 1);
  if (name == "extension") {
    for (const std::string& loaded : options.modules) {
      if (loaded == value) return;
    }
    options.modules.push_back(value);
    return;
  }
  if (name == "zend_extension") {
    return;  // opcache and friends: not needed by our tests
  }
  options.ini += name + "=" + value + "\n";
}

Options parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-n" || arg == "-q" || arg == "-H" || arg == "-e") {
      continue;
    }
    if (arg == "-c" || arg == "-d" || arg == "-f" || arg == "-r") {
      if (i + 1 >= argc) usage(("option " + arg + " needs a value").c_str());
      const std::string value = argv[++i];
      if (arg == "-d") addIni(options, value);
      if (arg == "-f") {
        options.script = value;
        ++i;
        break;
      }
      if (arg == "-r") {
        options.code = value;
        options.haveCode = true;
        ++i;
        break;
      }
      continue;
    }
    if (arg.rfind("-d", 0) == 0) {
      addIni(options, arg.substr(2));
      continue;
    }
    if (arg == "--") {
      ++i;
      break;
    }
    if (!arg.empty() && arg[0] == '-') {
      usage(("unknown option " + arg).c_str());
    }
    break;
  }
  if (options.script.empty() && !options.haveCode) {
    if (i >= argc) usage("no script given");
    options.script = argv[i++];
  }
  for (; i < argc; ++i) options.args.push_back(argv[i]);
  return options;
}

zend_module_entry* openModule(const std::string& path) {
  // No RTLD_DEEPBIND: that is the whole point of this host.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "php-embed-host: cannot open %s: %s\n", path.c_str(), dlerror());
    std::exit(1);
  }
  using GetModule = zend_module_entry* (*)();
  auto getModule = reinterpret_cast<GetModule>(dlsym(handle, "get_module"));
  if (getModule == nullptr) {
    std::fprintf(stderr, "php-embed-host: %s is not a PHP extension\n", path.c_str());
    std::exit(1);
  }
  zend_module_entry* module = getModule();
  if (module->zend_api != ZEND_MODULE_API_NO ||
      std::strcmp(module->build_id, ZEND_MODULE_BUILD_ID) != 0) {
    std::fprintf(stderr, "php-embed-host: %s was built for another PHP (%s)\n", path.c_str(),
                 module->build_id);
    std::exit(1);
  }
  // The handle stays open: the module is never unloaded, so leak reports can name its code.
  return module;
}

int startup(sapi_module_struct* sapi) {
  // php_embed_init has just put its own malloc'ed settings there, which ours include; it frees
  // whatever is there at shutdown.
  std::free(sapi->ini_entries);
  char* entries = strdup(gIniEntries.c_str());
  for (sapi_module_struct* m : {sapi, &sapi_module}) {
    m->ini_entries = entries;
    m->php_ini_ignore = 1;
    m->php_ini_ignore_cwd = 1;
  }
  return php_module_startup(sapi, nullptr) == SUCCESS ? SUCCESS : FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  for (const std::string& path : options.modules) gModules.push_back(openModule(path));
  gRegisterInternal = php_register_internal_extensions_func;
  php_register_internal_extensions_func = registerExtensions;
  // Settings of the embed SAPI, then the command line's, which win.
  gIniEntries =
      "html_errors=0\nregister_argc_argv=1\nimplicit_flush=1\noutput_buffering=0\n"
      "max_execution_time=0\nmax_input_time=-1\n" +
      options.ini;
  php_embed_module.startup = startup;
  php_embed_module.php_ini_ignore = 1;
  php_embed_module.php_ini_ignore_cwd = 1;

  std::vector<std::string> scriptArgv;
  scriptArgv.push_back(options.haveCode ? std::string("Standard input code") : options.script);
  scriptArgv.insert(scriptArgv.end(), options.args.begin(), options.args.end());
  std::vector<char*> cargv;
  for (auto& a : scriptArgv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  if (php_embed_init(static_cast<int>(scriptArgv.size()), cargv.data()) != SUCCESS) {
    std::fprintf(stderr, "php-embed-host: PHP did not start\n");
    return 1;
  }
  int status = 0;
  zend_first_try {
    if (options.haveCode) {
      zend_eval_string_ex(options.code.data(), nullptr, "Command line code", 1);
    } else {
      zend_file_handle file;
      zend_stream_init_filename(&file, options.script.c_str());
      // The CLI runs scripts given by path with the path as the primary script.
      file.primary_script = 1;
      php_execute_script(&file);
      zend_destroy_file_handle(&file);
    }
  }
  zend_end_try();
  status = EG(exit_status);
  php_embed_shutdown();
  return status;
}
