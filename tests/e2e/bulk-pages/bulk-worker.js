// A worker of the panel's own origin tries the lane's scheme.
importScripts("/bulk-common.js");
tryScheme(self.location.href).then(function (result) { postMessage(result); });
