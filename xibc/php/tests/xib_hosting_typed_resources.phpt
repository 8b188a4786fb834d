--TEST--
Directors: every operation of the typed hosting resources (mailbox, outgoing mail, licence, environment and its image deployment) and the code record's fields, called through their wrappers, one table
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/values.inc';
require __DIR__ . '/fixtures/hosting_proxies.inc';

// The panel's side: PHP getters with fixed answers. The typed operations are not overridden,
// so libxib's own bodies answer them (the kind's resource type, no descriptor, the variables
// built from the getters).
class Box extends Xib_Hosting_MailboxAbstract {
    function email() { return "ann@example.com"; }
    function aliases() { $l = new_xib_stringsharedlist(); xib_stringsharedlist_push_back($l, "a@example.com"); return $l; }
    function user() { return "ann"; }
    function password() { return "pw-1"; }
    function imapHost() { return "imap.example.com"; }
    function imapPort() { return "143"; }
    function imapSSLPort() { return "993"; }
    function popHost() { return "pop.example.com"; }
    function popPort() { return "110"; }
    function popSSLPort() { return "995"; }
    function smtpHost() { return "smtp.example.com"; }
    function smtpPort() { return "25"; }
    function smtpSSLPort() { return "465"; }
}
class Out extends Xib_Hosting_OutgoingMailAbstract {
    function smtpHost() { return "relay.example.com"; }
    function smtpPort() { return "587"; }
    function smtpSSLPort() { return "465"; }
    function smtpUser() { return "relay"; }
    function smtpPassword() { return "pw-2"; }
}
class Lic extends Xib_Hosting_LicenseAbstract {
    function licenseBits() { return ""; }
}
class Env extends Xib_Hosting_EnvironmentAbstract {
    public $deployed = [];
    function deployImage($uri, $format) { $this->deployed[] = "$format $uri"; }
    function getFile($path) { return "content of $path"; }
    function fileAbsolutePath($path) { return "/srv/www/$path"; }
    function temporaryFilePath() { return "/srv/tmp"; }
    function urlMapping() { return new_xib_hosting_opturlmapping(); }
    function scriptingEngines() { return new_xib_hosting_scriptingenginelist(); }
}
$box = (new Box())->_cPtr;
$out = (new Out())->_cPtr;
$lic = (new Lic())->_cPtr;
$environment = new Env();
$env = $environment->_cPtr;
$vars = fn($m) => xib_map_to_array($m);
$described = fn($o) => xib_provision_optresourcedescriptor_isinitialized($o);
$strings = 'xib_test_strings';
// [object, wrapper, arguments, read the result, expected]
$table = [
    [$box, 'xib_hosting_mailboxabstract_email', [], null, "ann@example.com"],
    [$box, 'xib_hosting_mailboxabstract_aliases', [], $strings, ["a@example.com"]],
    [$box, 'xib_hosting_mailboxabstract_user', [], null, "ann"],
    [$box, 'xib_hosting_mailboxabstract_password', [], null, "pw-1"],
    [$box, 'xib_hosting_mailboxabstract_imaphost', [], null, "imap.example.com"],
    [$box, 'xib_hosting_mailboxabstract_imapport', [], null, "143"],
    [$box, 'xib_hosting_mailboxabstract_imapsslport', [], null, "993"],
    [$box, 'xib_hosting_mailboxabstract_pophost', [], null, "pop.example.com"],
    [$box, 'xib_hosting_mailboxabstract_popport', [], null, "110"],
    [$box, 'xib_hosting_mailboxabstract_popsslport', [], null, "995"],
    [$box, 'xib_hosting_mailboxabstract_smtphost', [], null, "smtp.example.com"],
    [$box, 'xib_hosting_mailboxabstract_smtpport', [], null, "25"],
    [$box, 'xib_hosting_mailboxabstract_smtpsslport', [], null, "465"],
    [$box, 'xib_hosting_mailboxabstract_resourcetype', [], null, "xib.mail.mailbox"],
    [$box, 'xib_hosting_mailboxabstract_resourcebasetype', [], null, "xib.mail.mailbox"],
    [$box, 'xib_hosting_mailboxabstract_resourcedescriptor', [], $described, false],
    [$box, 'xib_hosting_mailboxabstract_environmentvariables', ["box"], $vars, [
        'MAIL_box_ALIAS_1' => 'a@example.com', 'MAIL_box_EMAIL' => 'ann@example.com', 'MAIL_box_IMAP_HOST' => 'imap.example.com',
        'MAIL_box_IMAP_MAILBOX' => 'ann@example.com', 'MAIL_box_IMAP_PORT' => '143', 'MAIL_box_IMAP_PORT_SSL' => '993',
        'MAIL_box_PASSWORD' => 'pw-1', 'MAIL_box_POP3_HOST' => 'pop.example.com', 'MAIL_box_POP3_PORT' => '110',
        'MAIL_box_POP3_PORT_SSL' => '995', 'MAIL_box_SMTP_HOST' => 'smtp.example.com', 'MAIL_box_SMTP_PORT' => '25',
        'MAIL_box_SMTP_PORT_SSL' => '465', 'MAIL_box_USER' => 'ann']],
    [$out, 'xib_hosting_outgoingmailabstract_smtphost', [], null, "relay.example.com"],
    [$out, 'xib_hosting_outgoingmailabstract_smtpport', [], null, "587"],
    [$out, 'xib_hosting_outgoingmailabstract_smtpsslport', [], null, "465"],
    [$out, 'xib_hosting_outgoingmailabstract_smtpuser', [], null, "relay"],
    [$out, 'xib_hosting_outgoingmailabstract_smtppassword', [], null, "pw-2"],
    [$out, 'xib_hosting_outgoingmailabstract_resourcetype', [], null, "xib.mail.outgoing"],
    [$out, 'xib_hosting_outgoingmailabstract_resourcebasetype', [], null, "xib.mail.outgoing"],
    [$out, 'xib_hosting_outgoingmailabstract_resourcedescriptor', [], $described, false],
    [$out, 'xib_hosting_outgoingmailabstract_environmentvariables', ["x"], $vars, [
        'SMTP_HOST' => 'relay.example.com', 'SMTP_PASSWORD' => 'pw-2', 'SMTP_PORT' => '587', 'SMTP_PORT_SSL' => '465',
        'SMTP_USER' => 'relay']],
    [$lic, 'xib_hosting_licenseabstract_licensetype', [], null, ""],
    [$lic, 'xib_hosting_licenseabstract_resourcetype', [], null, "xib.license"],
    [$lic, 'xib_hosting_licenseabstract_resourcebasetype', [], null, "xib.license"],
    [$lic, 'xib_hosting_licenseabstract_resourcedescriptor', [], $described, false],
    [$lic, 'xib_hosting_licenseabstract_environmentvariables', ["x"], $vars, []],
    [$env, 'xib_hosting_environmentabstract_deployimage', ["file:///srv/images/web.tar.gz", "tar.gz"],
        fn($r) => [$r, $environment->deployed], [null, ["tar.gz file:///srv/images/web.tar.gz"]]],
    [$env, 'xib_hosting_environmentabstract_getfile', ["etc/app.conf"], null, "content of etc/app.conf"],
    [$env, 'xib_hosting_environmentabstract_fileabsolutepath', ["htdocs"], null, "/srv/www/htdocs"],
    [$env, 'xib_hosting_environmentabstract_temporaryfilepath', [], null, "/srv/tmp"],
    [$env, 'xib_hosting_environmentabstract_resourcetype', [], null, "xib.environment"],
    [$env, 'xib_hosting_environmentabstract_resourcebasetype', [], null, "xib.environment"],
    [$env, 'xib_hosting_environmentabstract_resourcedescriptor', [], $described, false],
    [$env, 'xib_hosting_environmentabstract_environmentvariables', ["x"], $vars, []],
];
$called = [];
foreach ($table as [$object, $wrapper, $args, $read, $expected]) {
    $result = $wrapper($object, ...$args);
    $got = $read === null ? $result : $read($result);
    $called[$wrapper] = true;
    if ($got !== $expected) echo "$wrapper: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
// The licence's own type, set through its setter, comes back.
xib_hosting_licenseabstract_setlicensetype($lic, "key");
var_dump(xib_hosting_licenseabstract_licensetype($lic));

// The code record: each field set, then read back.
$code = new_xib_hosting_code();
$fields = [['archiveuri', "file:///srv/app.zip"], ['language', "php"], ['binaryexecutable', true],
           ['privilegedexecution', true], ['methodname', "main"]];
foreach ($fields as [$field, $value]) {
    ("xib_hosting_code_{$field}_set")($code, $value);
    $got = ("xib_hosting_code_{$field}_get")($code);
    if ($got !== $value) echo "$field: ", var_export($got, true), "\n";
    $called[$field] = true;
}
echo count($called), " operations checked\n";
?>
--EXPECT--
string(3) "key"
44 operations checked
