# Writes the site's service worker (sw.js) with the SHA-256 of each of the
# site's files and a version made from them: any change to any file gives a
# new worker, which replaces the files kept in the player's browser on the
# next visit, and which keeps only files that match their hashes.
#   cmake -DSITE=<site folder> -DTEMPLATE=<service_worker.js> -P service_worker.cmake
set(files index.html runs.js runs_watch.js runs_submit.js runs_panel.js runs.css zorax.js zorax.wasm zorax.webmanifest zorax-192.png zorax-512.png)
set(hashes "")
set(ZX_SITE_FILES "")
foreach(name IN LISTS files)
  if(NOT EXISTS "${SITE}/${name}")
    message(FATAL_ERROR "service worker: ${SITE}/${name} is missing")
  endif()
  file(SHA256 "${SITE}/${name}" hash)
  string(APPEND hashes "${name} ${hash}\n")
  string(APPEND ZX_SITE_FILES "  '${name}': '${hash}',\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 ZX_SITE_VERSION)
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
