-- Organisation rows without their secret, and the member changes that need more than a row
-- update: the sign-in e-mail of a member's user and the removal of a member with its user.

\ir ../schema/functions/rights/quorvel.grant_organization_columns.sql
SELECT quorvel.grant_organization_columns();
