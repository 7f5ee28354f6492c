/* Page bridge (placeholder). */
(function () {})();
