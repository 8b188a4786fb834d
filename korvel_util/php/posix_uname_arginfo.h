/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: da57957f5356faa7957b6b5feea632449df2d445 */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_posix_uname, 0, 0, IS_ARRAY, 0)
ZEND_END_ARG_INFO()


ZEND_FUNCTION(posix_uname);


static const zend_function_entry ext_functions[] = {
	ZEND_FE(posix_uname, arginfo_posix_uname)
	ZEND_FE_END
};
