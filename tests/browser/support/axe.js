'use strict';
// Accessibility checks with axe-core: the page is checked against the rules of WCAG 2.1 levels A
// and AA; a test fails with the ids of the rules broken and where.
const assert = require('node:assert/strict');

const kWCAG21AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// The violations of the page as it stands, one line per rule: "<id>: <element>, <element>...".
async function AxeViolations(APage) {
  await APage.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const Violations = await APage.evaluate(async (Tags) => {
    const Result = await window.axe.run(document, { runOnly: { type: 'tag', values: Tags }, resultTypes: ['violations'] });
    return Result.violations.map((V) => V.id + ': ' + V.nodes.map((N) => N.target.join(' ')).join(', '));
  }, kWCAG21AA);
  return Violations;
}

async function ExpectAccessible(APage, AWhat) {
  const Violations = await AxeViolations(APage);
  assert.deepEqual(Violations, [], AWhat + ' breaks WCAG 2.1 A/AA rules:\n  ' + Violations.join('\n  '));
}

module.exports = { AxeViolations, ExpectAccessible };
