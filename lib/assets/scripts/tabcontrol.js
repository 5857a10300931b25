/* tabcontrol.js: the tab control in the browser. A click on a tab, or the arrow keys, Home and
   End on the strip, show its page at once and put its index in the field <id>_PAGE, which goes
   with the next post; when the application handles the switch, it is reported as a callback
   (<id>.DoOnAsyncChange) or a submit with the control as the action. */
var KXTabControl = window.KXTabControl || {};
KXTabControl.Controls = {};

// AHow: 0 the switch stays in the page, 1 it submits, 2 it calls back.
KXTabControl.Init = function (AId, AHow, AValidate) {
  var xStrip = document.getElementById(AId + "_TABS");
  KXTabControl.Controls[AId] = { How: AHow, Validate: AValidate };
  if (!xStrip || xStrip.KXTabsHooked) {
    return;
  }
  xStrip.KXTabsHooked = true;
  xStrip.addEventListener("click", function (AEvent) {
    var xTab = KXTabControl.TabOf(AEvent.target || AEvent.srcElement);
    if (xTab) {
      KXTabControl.Select(AId, KXTabControl.Tabs(AId).indexOf(xTab), true);
    }
  });
  xStrip.addEventListener("keydown", function (AEvent) {
    var xTabs = KXTabControl.Tabs(AId);
    var xAt = xTabs.indexOf(KXTabControl.TabOf(AEvent.target || AEvent.srcElement));
    var xTo;
    switch (AEvent.key) {
      case "ArrowRight":
        xTo = (xAt + 1) % xTabs.length;
        break;
      case "ArrowLeft":
        xTo = (xAt - 1 + xTabs.length) % xTabs.length;
        break;
      case "Home":
        xTo = 0;
        break;
      case "End":
        xTo = xTabs.length - 1;
        break;
      default:
        return;
    }
    AEvent.preventDefault();
    KXTabControl.Select(AId, xTo, true);
  });
};

KXTabControl.TabOf = function (ANode) {
  for (var xNode = ANode; xNode && xNode.getAttribute; xNode = xNode.parentNode) {
    if (xNode.getAttribute("role") == "tab") {
      return xNode;
    }
  }
  return null;
};

KXTabControl.Tabs = function (AId) {
  var xStrip = document.getElementById(AId + "_TABS");
  var xResult = [];
  var xButtons = xStrip ? xStrip.getElementsByTagName("button") : [];
  for (var i = 0; i < xButtons.length; i++) {
    if (xButtons[i].getAttribute("role") == "tab") {
      xResult.push(xButtons[i]);
    }
  }
  return xResult;
};

KXTabControl.Select = function (AId, AIndex, AFocus) {
  var xTabs = KXTabControl.Tabs(AId);
  if (AIndex < 0 || AIndex >= xTabs.length) {
    return;
  }
  var xChanged = xTabs[AIndex].getAttribute("aria-selected") != "true";
  for (var i = 0; i < xTabs.length; i++) {
    var xOn = i == AIndex;
    xTabs[i].setAttribute("aria-selected", xOn ? "true" : "false");
    xTabs[i].setAttribute("tabindex", xOn ? "0" : "-1");
    var xPanel = document.getElementById(xTabs[i].getAttribute("aria-controls"));
    if (xPanel) {
      xPanel.style.display = xOn ? "block" : "none";
    }
  }
  if (AFocus) {
    xTabs[AIndex].focus();
  }
  var xField = document.getElementById(AId + "_PAGE");
  if (xField) {
    xField.value = AIndex;
    AddChangedControl(AId + "_PAGE");
  }
  var xControl = KXTabControl.Controls[AId];
  if (!xChanged || !xControl) {
    return;
  }
  if (xControl.How == 1) {
    SubmitClickConfirm(AId, "", xControl.Validate, "");
  } else if (xControl.How == 2) {
    executeAjaxEvent("", document.getElementById(AId), AId + ".DoOnAsyncChange", true, false, true);
  }
};
