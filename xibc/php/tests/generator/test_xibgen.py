#!/usr/bin/env python3
"""Tests of the wrapper generator: names, counts and the errors a bad table row gets.
Usage: test_xibgen.py <xibgen.py> <tables...>"""
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None
TABLES = []

# Spellings and the type-table names they must get, among them every kind of name the
# module's type list holds (templates, nested templates, blanks inside a name, typedefs).
MANGLED = [
    ("int", "_int"),
    ("std::string", "_p_std__string"),
    ("std::vector< std::string >", "_p_std__vectorT_std__string_t"),
    ("boost::optional< unsigned int >", "_p_boost__optionalT_unsigned_int_t"),
    ("boost::optional< std::string >", "_p_boost__optionalT_std__string_t"),
    ("Xib::Util::SharedList< Xib::Controller::Counter >",
     "_p_Xib__Util__SharedListT_Xib__Controller__Counter_t"),
    ("Xib::Util::SharedList< boost::shared_ptr< Xib::Hosting::Resource > >",
     "_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__Resource_t_t"),
    ("Xib::Util::SharedModifiableMap< std::string,std::string >",
     "_p_Xib__Util__SharedModifiableMapT_std__string_std__string_t"),
    ("std::multimap< std::string,::Xib::Controller::Setting >",
     "_p_std__multimapT_std__string___Xib__Controller__Setting_t"),
    ("boost::optional< Xib::Meta::IIS::RequirementInfo::pool_type >",
     "_p_boost__optionalT_Xib__Meta__IIS__RequirementInfo__pool_type_t"),
    ("Xib::Controller::SettingChoice::SettingChoiceImp",
     "_p_Xib__Controller__SettingChoice__SettingChoiceImp"),
    ("size_type", "_p_size_type"),
    ("PackageDBOSP", "_p_PackageDBOSP"),
]

# The type-table names of the module: all 281 of the interface, and no other.
EXPECTED_NAMES = set(n for _, n in MANGLED) | {
    "_p_Xib__Util__SharedListT_std__string_t",
    "_p_Xib__Util__SharedModifiableListT_std__string_t",
    "_p_boost__optionalT_long_t",
    "_p_boost__optionalT_bool_t",
    "_p_Xib__Util__SharedMapT_std__string_std__string_t",
    "_p_boost__optionalT_Xib__Meta__CGI__Handler__HandlerType_t",
    "_p_std__pairT_std__string_std__string_t",
    "_p_std__pairT_Xib__Util__SharedMapT_std__string_std__string_t__underlying_cont_t__iterator_bool_t",
    # the descriptor model
    "_p_Xib__Meta__Apache__RequirementInfo",
    "_p_Xib__Meta__AspNet__Handler",
    "_p_Xib__Meta__AspNet__RequirementInfo",
    "_p_Xib__Meta__AspectInfo",
    "_p_Xib__Meta__CGI__Handler",
    "_p_Xib__Meta__ChangeLogEntry",
    "_p_Xib__Meta__ContentDeliveryInfo",
    "_p_Xib__Meta__Counter",
    "_p_Xib__Meta__DNS__Address",
    "_p_Xib__Meta__DNS__RequirementInfo",
    "_p_Xib__Meta__DNS__SettingOrString",
    "_p_Xib__Meta__DNS__SettingOrUnsigned",
    "_p_Xib__Meta__Database__RequirementFeature",
    "_p_Xib__Meta__Database__RequirementInfo",
    "_p_Xib__Meta__EntryPoint",
    "_p_Xib__Meta__EntryPointParam",
    "_p_Xib__Meta__Environment__RequirementInfo",
    "_p_Xib__Meta__HandlerInfo",
    "_p_Xib__Meta__Hardware__Configuration",
    "_p_Xib__Meta__Hardware__RequirementInfo",
    "_p_Xib__Meta__IIS__RequirementInfo",
    "_p_Xib__Meta__InfoLink",
    "_p_Xib__Meta__LicenseInfo",
    "_p_Xib__Meta__LicenseText",
    "_p_Xib__Meta__License__RequirementInfo",
    "_p_Xib__Meta__Mail__RequirementInfo",
    "_p_Xib__Meta__MappingInfo",
    "_p_Xib__Meta__Matching__RequirementInfo",
    "_p_Xib__Meta__Nuvrak__CheckSum",
    "_p_Xib__Meta__Nuvrak__ContentDeliveryInfo",
    "_p_Xib__Meta__Nuvrak__NuvrakTemplate",
    "_p_Xib__Meta__PHP__Handler",
    "_p_Xib__Meta__PHP__RequirementInfo",
    "_p_Xib__Meta__PackageInfo",
    "_p_Xib__Meta__Perl__Handler",
    "_p_Xib__Meta__Perl__Module",
    "_p_Xib__Meta__Perl__RequirementInfo",
    "_p_Xib__Meta__PresentationInfo",
    "_p_Xib__Meta__RequirementChoice",
    "_p_Xib__Meta__RequirementGroup",
    "_p_Xib__Meta__RequirementInfo",
    "_p_Xib__Meta__ScreenshotInfo",
    "_p_Xib__Meta__ScriptInfo",
    "_p_Xib__Meta__ServiceInfo",
    "_p_Xib__Meta__ServicePresentationInfo",
    "_p_Xib__Meta__Service__RequirementInfo",
    "_p_Xib__Meta__SettingGroup",
    "_p_Xib__Meta__URLMappingInfo",
    "_p_Xib__Meta__UpdateInfo",
    "_p_Xib__Meta__VendorInfo",
    "_p_Xib__Meta__Webspace__RequirementInfo",
    "_p_Xib__Util__SharedListT_Xib__Meta__AspectInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__CGI__Handler__HandlerType_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__ChangeLogEntry_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__ContentDeliveryInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__Counter_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__Database__RequirementFeature_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__EntryPointParam_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__EntryPoint_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__HandlerInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__InfoLink_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__MappingInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__Nuvrak__NuvrakTemplate_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__Perl__Module_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__RequirementGroup_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__RequirementInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__ScreenshotInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__ScriptInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__ServiceInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__SettingGroup_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__URLMappingInfo_t",
    "_p_Xib__Util__SharedListT_Xib__Meta__UpdateInfo_t",
    "_p_Xib__Util__SharedMapT_std__string_Xib__Controller__SettingMeta_t",
    "_p_Xib__Util__SharedMapT_std__string_Xib__Meta__CGI__Handler__HandlerType_t",
    "_p_Xib__Util__SharedModifiableMapT_std__string_Xib__Meta__CGI__Handler__HandlerType_t",
    "_p_boost__optionalT_Xib__Meta__ContentDeliveryInfo_t",
    "_p_boost__optionalT_Xib__Meta__DNS__Address_t",
    "_p_boost__optionalT_Xib__Meta__Hardware__Configuration_t",
    "_p_boost__optionalT_Xib__Meta__Nuvrak__CheckSum_t",
    "_p_boost__optionalT_Xib__Meta__ServiceInfo_t",
    "_p_std__listT_std__string_t",
    "_p_std__pairT_Xib__Util__SharedMapT_std__string_Xib__Meta__CGI__Handler__HandlerType_t__underlying_cont_t__iterator_bool_t",
    "_p_std__pairT_std__string_Xib__Meta__CGI__Handler__HandlerType_t",
    # the controller
    "_p_Xib__Controller__Counter",
    "_p_Xib__Controller__RegistryConfiguration",
    "_p_Xib__Controller__ResourceUsageScriptCounter",
    "_p_Xib__Controller__ResourceUsageScriptOutput",
    "_p_Xib__Controller__Setting",
    "_p_Xib__Controller__SettingChoice",
    "_p_Xib__Controller__SettingFactory",
    "_p_Xib__Controller__SettingMeta",
    "_p_Xib__Controller__SettingMeta__SettingMetaImp",
    "_p_Xib__Controller__SettingsProcessor",
    "_p_Xib__Controller__SettingsStructuredOutput",
    "_p_Xib__Controller__StructuredOutputChoice",
    "_p_Xib__Controller__StructuredOutputError",
    "_p_Xib__Controller__StructuredOutputSetting",
    "_p_Xib__Controller__Validation__SettingMetaValidator",
    "_p_Xib__Controller__Validation__SettingValidationResult",
    "_p_Xib__Controller__Validation__ValidationResult",
    "_p_Xib__Registry__Property",
    "_p_Xib__Registry__PropertySet",
    "_p_Xib__Util__SharedListT_Xib__Controller__ResourceUsageScriptCounter_t",
    "_p_Xib__Util__SharedListT_Xib__Controller__SettingChoice_t",
    "_p_Xib__Util__SharedListT_Xib__Controller__SettingMeta_t",
    "_p_Xib__Util__SharedListT_Xib__Controller__Setting_t",
    "_p_Xib__Util__SharedListT_Xib__Controller__StructuredOutputChoice_t",
    "_p_Xib__Util__SharedListT_Xib__Controller__StructuredOutputError_t",
    "_p_Xib__Util__SharedListT_Xib__Controller__StructuredOutputSetting_t",
    "_p_Xib__Util__SharedMapT_std__string_Xib__Controller__ResourceUsageScriptCounter_t",
    "_p_Xib__Util__SharedMapT_std__string_Xib__Controller__Setting_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Controller__Counter_t",
    "_p_Xib__Util__SharedModifiableMapT_std__string_Xib__Controller__Setting_t",
    "_p_std__mapT_std__string_std__string_t",
    "_p_std__setT_Xib__Registry__Property_t",
    "_p_std__vectorT_Xib__Controller__Validation__SettingValidationResult_t",
    # the registry
    "_p_Xib__Controller__Registry",
    "_p_Xib__Registry__SettingsMassEncrypter",
    "_p_std__pairT_Xib__Controller__SettingsMultimap__const_iterator_Xib__Controller__SettingsMultimap__const_iterator_t",
    "_p_std__pairT_Xib__Util__SharedMapT_std__string_Xib__Controller__Setting_t__underlying_cont_t__iterator_bool_t",
    "_p_std__pairT_std__string_Xib__Controller__Setting_t",
    "_p_ApplicationBackupDBOSP",
    "_p_ApplicationDBOSP",
    "_p_PackageConfigurationDBOSP",
    "_p_PackageServiceDBOSP",
    "_p_ResourceBackupDBOSP",
    "_p_ResourceDBOSP",
    "_p_ResourceLinkDBOSP",
    "_p_ResourceRequirementBackupDBOSP",
    "_p_ResourceRequirementDBOSP",
    "_p_ResourceUsageCounterDBOSP",
    "_p_ResourceUsageReportDBOSP",
    "_p_Xib__Registry__Application",
    "_p_Xib__Registry__ApplicationAccessor",
    "_p_Xib__Registry__ApplicationBackup",
    "_p_Xib__Registry__ApplicationBackupAccessor",
    "_p_Xib__Registry__ApplicationBackupBrowseFilter",
    "_p_Xib__Registry__ApplicationBackupBrowser",
    "_p_Xib__Registry__BackupArchive",
    # the last wrappers: hosting lists, restored resources, counter maps
    "_p_Xib__Util__SharedListT_Xib__Hosting__Issue_t",
    "_p_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t",
    "_p_Xib__Provision__RestoredApplicationResource",
    "_p_Xib__Util__SharedListT_Xib__Provision__RestoredApplicationResource_t",
    "_p_Xib__Util__SharedMapT_std__string_Xib__Controller__Counter_t",
    "_p_Xib__Util__SharedModifiableMapT_std__string_Xib__Controller__Counter_t",
    "_p_std__pairT_std__string_Xib__Controller__Counter_t",
    "_p_std__pairT_Xib__Util__SharedMapT_std__string_Xib__Controller__Counter_t__underlying_cont_t__iterator_bool_t",
    "_p_Xib__Registry__ApplicationBrowseFilter",
    "_p_Xib__Registry__ApplicationBrowser",
    "_p_Xib__Registry__Package",
    "_p_Xib__Registry__PackageAccessor",
    "_p_Xib__Registry__PackageBrowseFilter",
    "_p_Xib__Registry__PackageBrowser",
    "_p_Xib__Registry__PackageConfiguration",
    "_p_Xib__Registry__PackageConfigurationAccessor",
    "_p_Xib__Registry__PackageConfigurationBrowseFilter",
    "_p_Xib__Registry__PackageConfigurationBrowser",
    "_p_Xib__Registry__PackageService",
    "_p_Xib__Registry__PackageServiceBrowseFilter",
    "_p_Xib__Registry__PackageServiceBrowser",
    "_p_Xib__Registry__RegistryObject",
    "_p_Xib__Registry__Resource",
    "_p_Xib__Registry__ResourceAccessor",
    "_p_Xib__Registry__ResourceBackup",
    "_p_Xib__Registry__ResourceBackupAccessor",
    "_p_Xib__Registry__ResourceBackupBrowseFilter",
    "_p_Xib__Registry__ResourceBackupBrowser",
    "_p_Xib__Registry__ResourceBrowseFilter",
    "_p_Xib__Registry__ResourceBrowser",
    "_p_Xib__Registry__ResourceReference",
    "_p_Xib__Registry__ResourceRequirement",
    "_p_Xib__Registry__ResourceRequirementBackup",
    "_p_Xib__Registry__ResourceRequirementBackupBrowseFilter",
    "_p_Xib__Registry__ResourceRequirementBackupBrowser",
    "_p_Xib__Registry__ResourceRequirementBrowseFilter",
    "_p_Xib__Registry__ResourceRequirementBrowser",
    "_p_Xib__Registry__ResourceUsageCounter",
    "_p_Xib__Registry__ResourceUsageReport",
    "_p_Xib__Registry__ResourceUsageReportBrowseFilter",
    "_p_Xib__Registry__ResourceUsageReportBrowser",
    "_p_Xib__Registry__UsageCounter",
    "_p_Xib__Util__SharedListT_Xib__Registry__Package_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Registry__Package_t",
    "_p_std__setT_Xib__Registry__UsageCounter_t",
    "_p_std__vectorT_Xib__Registry__ResourceReference_t",
    "_p_std__vectorT_Xib__Registry__Tag_t",
    # the hosting records and interfaces, the lists and pointers the directors exchange
    "_p_Xib__Hosting__Code",
    "_p_Xib__Hosting__CodeExecutionResult",
    "_p_Xib__Hosting__Issue",
    "_p_Xib__Hosting__URLMappingItem",
    "_p_Xib__Hosting__URLMapping",
    "_p_Xib__Hosting__ScriptingEngine",
    "_p_Xib__Hosting__ResourceBrokerFactory",
    "_p_Xib__Hosting__ResourceBroker",
    "_p_Xib__Hosting__Context",
    "_p_Xib__Hosting__Resource",
    "_p_Xib__Hosting__Database",
    "_p_Xib__Hosting__DNSRecord",
    "_p_Xib__Hosting__License",
    "_p_Xib__Hosting__Environment",
    "_p_Xib__Hosting__Mailbox",
    "_p_Xib__Hosting__OutgoingMail",
    "_p_Xib__Provision__ApplicationResource",
    "_p_Xib__Provision__ResourceBroker",
    "_p_Xib__Provision__Resource",
    "_p_Xib__Provision__ResourceConfiguration",
    "_p_boost__optionalT_Xib__Provision__ResourceDescriptor_t",
    "_p_boost__optionalT_Xib__Hosting__URLMapping_t",
    "_p_Xib__Util__SharedListT_Xib__Hosting__ScriptingEngine_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Hosting__ScriptingEngine_t",
    "_p_Xib__Util__SharedListT_Xib__Hosting__URLMappingItem_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Hosting__URLMappingItem_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Hosting__Issue_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Provision__Issue_t",
    "_p_Xib__Util__SharedListT_Xib__Provision__ResourceTemplate_t",
    "_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t_t",
    "_p_Xib__Util__SharedModifiableListT_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t_t",
    "_p_Xib__Util__SharedModifiableListT_boost__shared_ptrT_Xib__Hosting__Resource_t_t",
    "_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Provision__Resource_t_t",
    "_p_boost__shared_ptrT_Xib__Hosting__Resource_t",
    "_p_boost__shared_ptrT_Xib__Provision__Resource_t",
    "_p_Xib__DirectorCast",
    # the provisioning classes
    "_p_Xib__Provision__Application",
    "_p_boost__optionalT_Xib__Provision__Application_t",
    "_p_boost__shared_ptrT_Xib__Provision__Impl_t",
    "_p_Xib__Provision__ResourceReference",
    "_p_Xib__Provision__ProvisionScenario",
    "_p_Xib__Provision__ResourcesProvisionOrderConstraint",
    "_p_Xib__Util__SharedListT_Xib__Provision__ResourcesProvisionOrderConstraint_t",
    "_p_Xib__Provision__ReferencedResourceId",
    "_p_Xib__Provision__RestoredApplicationResource",
    "_p_Xib__Provision__Issue",
    "_p_Xib__Util__SharedListT_Xib__Provision__Issue_t",
    "_p_Xib__Util__SharedListT_Xib__Provision__ResourceReference_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Provision__ResourceReference_t",
    "_p_Xib__Util__SharedListT_Xib__Provision__ReferencedResourceId_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Provision__ReferencedResourceId_t",
    "_p_Xib__Provision__EntryPointVariable",
    "_p_std__mapT_std__string_Xib__Provision__EntryPointVariable_t",
    "_p_Xib__Provision__EntryPoint",
    "_p_Xib__Util__SharedListT_Xib__Provision__EntryPoint_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Provision__EntryPoint_t",
    "_p_boost__optionalT_Xib__Provision__ApplicationResource_t",
    "_p_Xib__Util__SharedListT_Xib__Provision__ApplicationResource_t",
    "_p_Xib__Util__SharedModifiableListT_Xib__Provision__ApplicationResource_t",
    "_p_Xib__Provision__ResourceTemplate",
    "_p_Xib__Provision__ResourceDescriptor",
    "_p_std__multimapT_std__string_std__string_t",
    "_p_boost__shared_ptrT_Xib__Provision__ResourceBroker_t",
    # names no function takes or gives, registered all the same
    "_p_Xib__Meta__Matching__RequirementInfo__RequirementInfoImp",
    "_p_archive_opt_t",
    "_p_boost__shared_ptrT_Xib__Controller__Validation__SettingValidationResult_t",
    "_p_boost__shared_ptrT_Xib__Registry__PropertySet_t",
    "_p_const_iterator",
    "_p_generate_t",
    "_p_iterator",
    "_p_key_t",
    "_p_key_type",
    "_p_underlying_cont_t",
    "_p_value_t",
    "_p_value_type",
}


def generate():
    """{file name: text} of what --out-dir writes; the names must be those --list-outputs gives."""
    listed = subprocess.run([sys.executable, GENERATOR, "--list-outputs"] + TABLES, check=True,
                            capture_output=True, text=True).stdout.split()
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([sys.executable, GENERATOR, "--out-dir", d] + TABLES, check=True)
        written = sorted(os.listdir(d))
        if written != sorted(listed):
            raise AssertionError("written %s, listed %s" % (written, listed))
        files = {}
        for name in written:
            with open(os.path.join(d, name), encoding="utf-8") as f:
                files[name] = f.read()
    return files


def load_generator():
    spec = importlib.util.spec_from_file_location("xibgen", GENERATOR)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


class Mangling(unittest.TestCase):
    def test_names(self):
        gen = load_generator()
        for spelling, name in MANGLED:
            with self.subTest(spelling=spelling):
                self.assertEqual(gen.mangle(spelling), name)

    def test_the_table_has_every_name_of_the_interface_and_no_other(self):
        gen = load_generator()
        m = gen.parse(TABLES)
        self.assertEqual(len(EXPECTED_NAMES), 281)
        self.assertEqual(sorted(t.mangled for t in m.types.values()), sorted(EXPECTED_NAMES))


class Counts(unittest.TestCase):
    def test_emitted_functions_equal_rows(self):
        rows = 0
        for path in TABLES:
            with open(path, encoding="utf-8") as f:
                for line in f:
                    fields = [x.strip() for x in line.split("|")]
                    if fields[0] in ("fn", "up") and "#" not in fields[1]:
                        rows += 1
                    elif fields[0] in ("dispatch", "global"):
                        rows += 1  # a dispatcher, or a global's getter
        text = "".join(generate().values())
        entries = re.findall(r'ZEND_RAW_FENTRY\("([a-z0-9_]+)"', text)
        self.assertEqual(len(entries), rows)
        self.assertEqual(len(set(entries)), len(entries), "a PHP name is registered twice")
        count = subprocess.run([sys.executable, GENERATOR, "--count"] + TABLES, check=True,
                               capture_output=True, text=True).stdout.strip()
        self.assertEqual(int(count), rows)
        # Every function has argument information.
        self.assertEqual(len(re.findall(r"ZEND_BEGIN_ARG_INFO_EX", text)), rows)

    def test_show_prints_one_wrapper(self):
        r = subprocess.run([sys.executable, GENERATOR, "--show", "xib_stringvalues_size"] + TABLES,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('"Xib_StringValues_size"', r.stdout)
        r = subprocess.run([sys.executable, GENERATOR, "--show", "no_such_function"] + TABLES,
                           capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)


class Split(unittest.TestCase):
    """The wrappers are spread over several translation units; each wrapper is defined once, no
    unit holds more than the limit, and a dispatcher's private variants share its unit."""

    def test_units(self):
        gen = load_generator()
        files = generate()
        handlers = {}
        for name, text in files.items():
            if not re.match(r"XibPhpWrappers_\w+_\d+\.cpp$", name):
                continue
            defined = re.findall(r"^(?:ZEND_FUNCTION\((\w+)\)|static void (\w+)\(INTERNAL)", text, re.M)
            with self.subTest(unit=name):
                self.assertLessEqual(len(defined), gen.CHUNK_LIMIT)
                for variant in re.findall(r"^    (\w+)\(INTERNAL_FUNCTION_PARAM_PASSTHRU\);", text, re.M):
                    self.assertIn("static void %s(INTERNAL_FUNCTION_PARAMETERS) {" % variant, text)
            for a, b in defined:
                symbol = a or b
                self.assertNotIn(symbol, handlers, "%s in %s and %s" % (symbol, name, handlers.get(symbol)))
                handlers[symbol] = name
        table = re.findall(r"ZEND_FN\((\w+)\)", files["XibPhpWrappers.cpp"])
        self.assertEqual(sorted(set(table) - set(handlers)), [], "a handler is defined nowhere")
        declared = re.findall(r"^ZEND_FUNCTION\((\w+)\);", files["XibPhpWrappers.h"], re.M)
        self.assertEqual(sorted(declared), sorted(table))

    def test_a_large_table_is_split_evenly(self):
        gen = load_generator()
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "big.tbl")
            with open(path, "w", encoding="utf-8") as f:
                for i in range(2 * gen.CHUNK_LIMIT + 1):
                    f.write("fn | X_f%d | static | - | void | none | f() | -\n" % i)
            names = subprocess.run([sys.executable, GENERATOR, "--list-outputs", path], check=True,
                                   capture_output=True, text=True).stdout.split()
            self.assertEqual(names, ["XibPhpWrappers.h", "XibPhpWrappers.cpp", "XibPhpWrappers_big_1.cpp",
                                     "XibPhpWrappers_big_2.cpp", "XibPhpWrappers_big_3.cpp"])
            out = os.path.join(d, "out")
            subprocess.run([sys.executable, GENERATOR, "--out-dir", out, path], check=True)
            sizes = []
            for n in names[2:]:
                with open(os.path.join(out, n), encoding="utf-8") as f:
                    sizes.append(len(re.findall(r"^ZEND_FUNCTION\(", f.read(), re.M)))
            self.assertEqual(sum(sizes), 2 * gen.CHUNK_LIMIT + 1)
            self.assertLessEqual(max(sizes) - min(sizes), 2, sizes)


class Manifests(unittest.TestCase):
    """Each manifest (tables/manifests/<group>.txt) lists the PHP names of one group of the
    module's interface; the groups in COMPLETE must be built in full."""
    COMPLETE = {"descriptor-model-1", "descriptor-model-2", "descriptor-model-3", "controller-2",
                "free-functions-1", "registry-objects-1", "registry-objects-2", "registry-browsers-2",
                "hosting-1", "hosting-2", "globals-and-free-functions", "registry-values-1",
                "controller-1", "closing", "shared-maps", "shared-lists", "optionals-and-string-vector",
                "provisioning-1", "provisioning-2"}

    def test_listed_and_built(self):
        gen = load_generator()
        built = {name for name, _, _, _ in gen.php_functions(gen.parse(TABLES))}
        folder = os.path.join(os.path.dirname(TABLES[0]), "manifests")
        groups = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".txt"))
        self.assertTrue(self.COMPLETE <= set(groups))
        for group in groups:
            with open(os.path.join(folder, group + ".txt"), encoding="utf-8") as f:
                names = [l.strip() for l in f if l.strip() and not l.startswith("#")]
            self.assertEqual(len(set(names)), len(names), group + " lists a name twice")
            missing = [n for n in names if n not in built]
            print("manifest %s: listed %d, built %d" % (group, len(names), len(names) - len(missing)),
                  file=sys.stderr)
            if group in self.COMPLETE:
                self.assertEqual(missing, [], group)


class BadRows(unittest.TestCase):
    CASES = [
        ("fn | X_y | method | self:Nope | void | none | $0.f() | -", "unknown type Nope"),
        ("fn | X_y | method | string | void | none | f() | -", "first argument is self"),
        ("fn | X_y | static | - | void | wrong | f() | -", "unknown guard"),
        ("fn | X_y | static | - | maybe | none | f() | -", "unknown result"),
        ("fn | X_y | static | string | void | none | f($3) | -", "uses $3"),
        ("fn | X_y | static | - | void | none", "needs 8 fields"),
        ("fn | X_y | static | number | void | none | f() | -", "unknown argument kind"),
        ("fn | X_y | static | long | element:Int | none | f() | -", "needs self"),
        ("fn | X_y | static | - | int64:Int | none | f() | -", "take a type, others none"),
        ("type | A | a | klass | - | -", "class or record"),
        ("dispatch | new_X | new_X#0", "unknown variant"),
        ("const | C | ten", "integer"),
        ("bogus | row", "unknown row kind"),
        ("up | X_y | 0 | self:Int | void | maybe:X::y | $0.y()", "up-call must be pure"),
        ("up | X_y | 64 | self:Int | void | pure:X::y | $0.y()", "bad slot"),
        ("up | X_y | 0 | self:Int | void | base:$0.X::y($1) | $0.y()", "up-call uses $1"),
        ("up | X_y | 0 | string | void | pure:X::y | y()", "first argument is self"),
        ("up | X_y#1 | 0 | self:Int | void | pure:X::y | $0.y()", "no dispatcher variant"),
    ]

    def test_a_malformed_row_names_its_file_and_line(self):
        for row, message in self.CASES:
            with self.subTest(row=row), tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "bad.tbl")
                with open(path, "w", encoding="utf-8") as f:
                    f.write("# a comment\n\n" + row + "\n")
                r = subprocess.run([sys.executable, GENERATOR, "--count", path],
                                   capture_output=True, text=True)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("%s:3: " % path, r.stderr)
                self.assertIn(message, r.stderr)

    def test_a_php_name_defined_twice_is_refused(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "twice.tbl")
            with open(path, "w", encoding="utf-8") as f:
                f.write("fn | X_y | static | - | void | none | f() | -\n"
                        "fn | x_Y | static | - | void | none | g() | -\n")
            r = subprocess.run([sys.executable, GENERATOR, "--count", path],
                               capture_output=True, text=True)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("%s:2: " % path, r.stderr)

    def test_a_type_needed_by_two_tables(self):
        # The same row in two tables is one type; a different row under the alias is refused.
        row = "type | A | Xib::A | class | - | -\n"
        for second, ok in [(row, True), ("type | A | Xib::B | class | - | -\n", False),
                           ("type | A | Xib::A | record | - | -\n", False)]:
            with self.subTest(second=second), tempfile.TemporaryDirectory() as d:
                one, two = os.path.join(d, "one.tbl"), os.path.join(d, "two.tbl")
                with open(one, "w", encoding="utf-8") as f:
                    f.write(row + "fn | A_f | method | self:A | void | none | $0.f() | -\n")
                with open(two, "w", encoding="utf-8") as f:
                    f.write(second + "fn | A_g | method | self:A | void | none | $0.g() | -\n")
                r = subprocess.run([sys.executable, GENERATOR, "--count", one, two],
                                   capture_output=True, text=True)
                if ok:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout.strip(), "2")
                else:
                    self.assertNotEqual(r.returncode, 0)
                    self.assertIn("%s:1: type A is already defined" % two, r.stderr)


if __name__ == "__main__":
    GENERATOR = sys.argv[1]
    TABLES = sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"])
