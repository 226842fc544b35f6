// The saves kept in the browser's storage, and the service worker that keeps
// the site for offline play.

Object.assign(ZX, {
  // -------------------------------------------------------------------------
  // Saves: the game writes its files into memory; after each save the data
  // folder is copied to the browser's storage, one copy at a time.

  storeFiles: function () {
    if (ZX.storing) {
      ZX.storeAgain = true;
      return;
    }
    ZX.storing = true;
    FS.syncfs(false, function (error) {
      ZX.storing = false;
      if (error) {
        console.warn('ZORAX: the browser did not keep the saved files:', error);
      } else {
        ++ZX.stored;
      }
      if (ZX.storeAgain) {
        ZX.storeAgain = false;
        ZX.storeFiles();
      }
    });
  },

  loadFiles: function () {
    ENV['HOME'] = ZX.home;
    ENV['XDG_DATA_HOME'] = ZX.dataRoot;
    FS.mkdirTree(ZX.dataRoot);
    FS.mount(IDBFS, {}, ZX.dataRoot);
    addRunDependency('zorax-files');
    FS.syncfs(true, function (error) {
      // Without the browser's storage (a private window may refuse it) the
      // game still plays; its saves last until the page is closed.
      if (error) console.warn('ZORAX: no saved files from the browser:', error);
      removeRunDependency('zorax-files');
    });
  },

  // -------------------------------------------------------------------------
  // Offline: the service worker (sw.js) keeps the site's files. When a new
  // build's worker takes over while the page still waits for its first
  // click or touch, the page loads the new build at once.

  keepOffline: function () {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    var updating = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (updating && !ZX.activated) location.reload();
    });
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.warn('ZORAX: the game will need the network each time:', error);
    });
  },
});
