--TEST--
korvel_util system information: version record, distribution, hardware, addresses, date and time
--EXTENSIONS--
korvel_util
--FILE--
<?php
$v = korvel_get_os_version();
echo implode(',', array_keys($v)), "\n";
var_dump($v['64Bit'], $v['platformId']);
preg_match('/^(\d+)\.(\d+)/', php_uname('r'), $m);
var_dump($v['majorVersion'] === (int)$m[1] && $v['minorVersion'] === (int)$m[2]);

$pretty = 'Linux';
foreach (['/etc/os-release', '/usr/lib/os-release'] as $f) {
    if (is_readable($f)) {
        if (preg_match('/^PRETTY_NAME=(["\']?)(.*)\1$/m', file_get_contents($f), $m)) $pretty = stripcslashes($m[2]);
        break;
    }
}
var_dump(korvel_get_host_os() === $pretty);

$h = korvel_get_hardware_info();
echo implode(',', array_keys($h)), "\n";
echo count(array_filter($h, 'is_int')), "\n";
var_dump($h['processorArchitecture'] === (php_uname('m') === 'x86_64' ? 9 : $h['processorArchitecture']));
var_dump($h['availPhys'] <= $h['totalPhys'] && $h['totalPhys'] > 0, $h['availExtendedVirtual']);
var_dump($h['activeProcessors'] >= 1 && $h['activeProcessors'] <= $h['numberOfProcessors']);
$meminfo = file_get_contents('/proc/meminfo');
preg_match('/^MemTotal:\s+(\d+)/m', $meminfo, $m);
var_dump(abs($h['totalPhys'] - intdiv((int)$m[1], 1024)) <= 1);

$ips = korvel_get_ips();
var_dump(array_is_list($ips));
foreach ($ips as $ip) {
    if (!filter_var($ip, FILTER_VALIDATE_IP) || str_contains($ip, '%') || stripos($ip, 'fe80:') === 0) echo "bad address $ip\n";
}
var_dump(!in_array('127.0.0.1', $ips, true));

// The list matches /sys: 6-byte addresses of every interface but loopback, by index, upper case.
$want = [];
foreach (glob('/sys/class/net/*') as $dir) {
    if (trim(file_get_contents("$dir/addr_len")) !== '6' || trim(file_get_contents("$dir/type")) === '772') continue;
    $want[(int)file_get_contents("$dir/ifindex")] = strtoupper(trim(file_get_contents("$dir/address")));
}
ksort($want);
var_dump(korvel_get_macs() === array_values($want));

// Local time of the system (TZ, /etc/localtime), which PHP's date() does not use without an ini.
$before = trim(shell_exec("date '+%Y-%m-%d %H:%M:%S'"));
$now = korvel_get_system_date_time();
$after = trim(shell_exec("date '+%Y-%m-%d %H:%M:%S'"));
var_dump(preg_match('/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/', $now) === 1, $now >= $before && $now <= $after);

var_dump(korvel_is_64bit_platform(), korvel_is_64bit_platform(1, 'two'));
foreach (['korvel_get_os_version', 'korvel_get_macs', 'korvel_get_host_os'] as $f) {
    try {
        $f('extra');
    } catch (ArgumentCountError $e) {
        echo $e->getMessage(), "\n";
    }
}
?>
--EXPECT--
majorVersion,minorVersion,buildNumber,platformId,servicePackMajor,servicePackMinor,suiteMask,productType,64Bit
bool(true)
int(2)
bool(true)
bool(true)
processorArchitecture,activeProcessors,numberOfProcessors,processorLevel,processorRevision,totalPhys,availPhys,totalPageFile,availPageFile,totalVirtual,availVirtual,availExtendedVirtual
12
bool(true)
bool(true)
int(0)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
korvel_get_os_version() expects exactly 0 arguments, 1 given
korvel_get_macs() expects exactly 0 arguments, 1 given
korvel_get_host_os() expects exactly 0 arguments, 1 given
