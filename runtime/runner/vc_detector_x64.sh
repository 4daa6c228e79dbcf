#!/bin/sh
# Are the programs this runtime drives present? Prints INSTALLED when they all are, and otherwise
# names what is missing (never with that word in capitals).
missing=
for program in /usr/sbin/apache2 /usr/sbin/mariadbd /usr/bin/mariadb /usr/bin/php /usr/bin/htpasswd; do
  [ -x "$program" ] || missing="$missing $program"
done
php_module=
for module in /usr/lib/apache2/modules/libphp*.so; do
  [ -e "$module" ] && php_module=$module
done
[ -n "$php_module" ] || missing="$missing mod_php(/usr/lib/apache2/modules/libphp*.so)"
if [ -z "$missing" ]; then
  echo "INSTALLED"
  exit 0
fi
echo "missing:$missing"
exit 1
